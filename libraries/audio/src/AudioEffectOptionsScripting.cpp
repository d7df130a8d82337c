#include "AudioEffectOptionsScripting.h"

#include <mutex>

#include <QtCore/QDebug>
#include <QtCore/QStringList>

#include <ScriptContext.h>
#include <ScriptEngine.h>
#include <ScriptEngineCast.h>
#include <ScriptManager.h>
#include <ScriptValue.h>

#include "AudioEffectOptions.h"

namespace {

const QStringList& propertyNames() {
#define AUDIO_EFFECT_OPTIONS_NAME(name, setter, fallback) QStringLiteral(#name),
    static const QStringList names{AUDIO_EFFECT_OPTIONS(AUDIO_EFFECT_OPTIONS_NAME)};
#undef AUDIO_EFFECT_OPTIONS_NAME
    return names;
}

// The numeric properties of a script object (a plain one, or wrapped options) by name.
QVariantMap numericProperties(const ScriptValue& value) {
    QVariantMap properties;
    if (!value.isObject()) {
        return properties;
    }
    for (const QString& name : propertyNames()) {
        const ScriptValue property = value.property(name);
        if (property.isNumber()) {
            properties.insert(name, property.toNumber());
        }
    }
    return properties;
}

ScriptValue construct(ScriptContext* context, ScriptEngine* engine) {
    return engine->newQObject(new AudioEffectOptions(numericProperties(context->argument(0))),
                              ScriptEngine::ScriptOwnership);
}

ScriptValue toScriptValue(ScriptEngine*, const AudioEffectOptions&) {
    qCritical() << "Conversion of AudioEffectOptions to ScriptValue should never happen.";
    return ScriptValue();
}

bool fromScriptValue(const ScriptValue& value, AudioEffectOptions& options) {
    options.assignFrom(numericProperties(value));
    return true;
}

ScriptManager::InitializerNode typeInitializer{
    [](ScriptManager* manager) { registerAudioEffectOptionsType(manager->engine().get()); }, nullptr};
ScriptManager::InitializerNode scriptInitializer{
    [](ScriptManager* manager) { registerAudioEffectOptionsConstructor(manager->engine().get()); }, nullptr};

} // namespace

void registerAudioEffectOptionsType(ScriptEngine* engine) {
    scriptRegisterMetaType<AudioEffectOptions, toScriptValue, fromScriptValue>(engine, "AudioEffectOptions");
}

void registerAudioEffectOptionsConstructor(ScriptEngine* engine) {
    engine->globalObject().setProperty("AudioEffectOptions", engine->newFunction(construct, 0));
}

void registerAudioEffectOptionsScripting() {
    static std::once_flag once;
    std::call_once(once, [] {
        ScriptManager::registerTypeInitializer(&typeInitializer);
        ScriptManager::registerScriptInitializer(&scriptInitializer);
    });
}
