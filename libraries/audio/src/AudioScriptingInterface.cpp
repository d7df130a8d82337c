#include "AudioScriptingInterface.h"

#include <cmath>
#include <mutex>

#include <QtCore/QDebug>
#include <QtCore/QMetaObject>

#include <ScriptEngine.h>
#include <ScriptEngineCast.h>
#include <ScriptEngineLogging.h>
#include <ScriptManager.h>
#include <ScriptValue.h>
#include <ScriptValueIterator.h>
#include <ScriptValueUtils.h>

#include "AbstractAudioInterface.h"
#include "AudioInjectorManager.h"
#include "AudioLogging.h"
#include "AudioSoloList.h"
#include "ScriptAudioInjector.h"
#include "SoundScriptingInterface.h"

void AudioScriptingInterface::setLocalAudioInterface(AbstractAudioInterface* audioInterface) {
    if (_localAudioInterface) {
        disconnect(_localAudioInterface, &AbstractAudioInterface::isStereoInputChanged, this,
                   &AudioScriptingInterface::isStereoInputChanged);
    }
    _localAudioInterface = audioInterface;
    if (_localAudioInterface) {
        connect(_localAudioInterface, &AbstractAudioInterface::isStereoInputChanged, this,
                &AudioScriptingInterface::isStereoInputChanged);
    }
}

bool AudioScriptingInterface::isSoloing() const {
    return _localAudioInterface && _localAudioInterface->soloList().isSoloing();
}

QVector<QUuid> AudioScriptingInterface::getSoloList() const {
    return _localAudioInterface ? _localAudioInterface->soloList().uuids().toVector() : QVector<QUuid>();
}

void AudioScriptingInterface::addToSoloList(const QVector<QUuid>& uuidList) {
    if (_localAudioInterface) {
        _localAudioInterface->soloList().addUuids(uuidList.toList());
    }
}

void AudioScriptingInterface::removeFromSoloList(const QVector<QUuid>& uuidList) {
    if (_localAudioInterface) {
        _localAudioInterface->soloList().removeUuids(uuidList.toList());
    }
}

void AudioScriptingInterface::resetSoloList() {
    if (_localAudioInterface) {
        _localAudioInterface->soloList().reset();
    }
}

bool AudioScriptingInterface::getServerEcho() {
    return _localAudioInterface && _localAudioInterface->getServerEcho();
}

void AudioScriptingInterface::setServerEcho(bool serverEcho) {
    if (_localAudioInterface) {
        QMetaObject::invokeMethod(_localAudioInterface, "setServerEcho", Q_ARG(bool, serverEcho));
    }
}

void AudioScriptingInterface::toggleServerEcho() {
    if (_localAudioInterface) {
        QMetaObject::invokeMethod(_localAudioInterface, "toggleServerEcho");
    }
}

bool AudioScriptingInterface::getLocalEcho() {
    return _localAudioInterface && _localAudioInterface->getLocalEcho();
}

void AudioScriptingInterface::setLocalEcho(bool localEcho) {
    if (_localAudioInterface) {
        QMetaObject::invokeMethod(_localAudioInterface, "setLocalEcho", Q_ARG(bool, localEcho));
    }
}

void AudioScriptingInterface::toggleLocalEcho() {
    if (_localAudioInterface) {
        QMetaObject::invokeMethod(_localAudioInterface, "toggleLocalEcho");
    }
}

void AudioScriptingInterface::setStereoInput(bool stereo) {
    if (_localAudioInterface) {
        QMetaObject::invokeMethod(_localAudioInterface, "setIsStereoInput", Q_ARG(bool, stereo));
    }
}

bool AudioScriptingInterface::isStereoInput() {
    return _localAudioInterface && _localAudioInterface->isStereoInput();
}

ScriptAudioInjector* AudioScriptingInterface::playSound(const SharedSoundPointer& sound,
                                                        const AudioInjectorOptions& injectorOptions) {
    if (!sound) {
        qCDebug(scriptengine) << "AudioScriptingInterface::playSound called with null Sound object.";
        return nullptr;
    }
    AudioInjectorOptions options = injectorOptions;
    const AudioDataPointer audioData = sound->getAudioData();
    const uint32_t channels = audioData ? audioData->getNumChannels() : 0;
    options.stereo = channels == 2;
    options.ambisonic = channels == 4;
    // The mixer takes mono and stereo only: ambisonic sounds play here alone.
    options.localOnly = options.localOnly || options.ambisonic;
    if (!DependencyManager::isSet<AudioInjectorManager>()) {
        return nullptr;
    }
    const AudioInjectorPointer injector =
        DependencyManager::get<AudioInjectorManager>()->playSound(sound, options, false);
    return injector ? new ScriptAudioInjector(injector) : nullptr;
}

ScriptAudioInjector* AudioScriptingInterface::playSound(const SharedSoundPointer& sound) {
    return playSound(sound, AudioInjectorOptions());
}

ScriptAudioInjector* AudioScriptingInterface::playSystemSound(const SharedSoundPointer& sound) {
    AudioInjectorOptions options;
    options.localOnly = true;
    options.hasPosition = false;
    return playSound(sound, options);
}

namespace {

ScriptValue injectorOptionsToScriptValue(ScriptEngine* engine, const AudioInjectorOptions& options) {
    ScriptValue object = engine->newObject();
    if (options.hasPosition) {
        object.setProperty("position", vec3ToScriptValue(engine, options.position));
    }
    object.setProperty("volume", options.volume);
    object.setProperty("loop", options.loop);
    object.setProperty("orientation", quatToScriptValue(engine, options.orientation));
    object.setProperty("ignorePenumbra", options.ignorePenumbra);
    object.setProperty("localOnly", options.localOnly);
    object.setProperty("secondOffset", options.secondOffset);
    object.setProperty("pitch", options.pitch);
    return object;
}

// A number the injector can do arithmetic on; NaN and infinities would reach float-to-integer
// conversions and the mix.
bool readNumber(const ScriptValue& value, const char* name, float& field) {
    const double number = value.isNumber() ? value.toNumber() : std::nan("");
    if (!value.isNumber() || !std::isfinite(number) || !std::isfinite(float(number))) {
        qCWarning(audio) << "Audio injector options:" << name << "is not a number";
        return false;
    }
    field = float(number);
    return true;
}

void readBool(const ScriptValue& value, const char* name, bool& field) {
    if (value.isBool()) {
        field = value.toBool();
    } else {
        qCWarning(audio) << "Audio injector options:" << name << "is not a boolean";
    }
}

} // namespace

static bool injectorOptionsFromScriptValue(const ScriptValue& object, AudioInjectorOptions& options) {
    if (!object.isObject()) {
        qWarning() << "Audio injector options is not an object.";
        return false;
    }
    if (!options.hasPosition) {
        qWarning() << "Audio injector options: injectorOptionsFromScriptValue() called more than once?";
    }
    options.hasPosition = false;
    const ScriptValueIteratorPointer it = object.newIterator();
    while (it && it->hasNext()) {
        it->next();
        const QString name = it->name();
        const ScriptValue value = it->value();
        if (name == "position") {
            vec3FromScriptValue(value, options.position);
            options.hasPosition = true;
        } else if (name == "orientation") {
            quatFromScriptValue(value, options.orientation);
        } else if (name == "volume") {
            readNumber(value, "volume", options.volume);
        } else if (name == "secondOffset") {
            readNumber(value, "secondOffset", options.secondOffset);
        } else if (name == "pitch") {
            readNumber(value, "pitch", options.pitch);
        } else if (name == "loop") {
            readBool(value, "loop", options.loop);
        } else if (name == "ignorePenumbra") {
            readBool(value, "ignorePenumbra", options.ignorePenumbra);
        } else if (name == "localOnly") {
            readBool(value, "localOnly", options.localOnly);
        } else {
            qCWarning(audio).noquote() << "Unknown audio injector option:" << name;
        }
    }
    return true;
}

namespace {

ScriptValue injectorToScriptValue(ScriptEngine* engine, ScriptAudioInjector* const& in) {
    return in ? engine->newQObject(in, ScriptEngine::ScriptOwnership) : engine->nullValue();
}

bool injectorFromScriptValue(const ScriptValue& object, ScriptAudioInjector*& out) {
    out = qobject_cast<ScriptAudioInjector*>(object.toQObject());
    return out != nullptr;
}

ScriptManager::InitializerNode typeInitializer{
    [](ScriptManager* manager) { registerAudioScriptingTypes(manager->engine().get()); }, nullptr};
ScriptManager::InitializerNode scriptInitializer{
    [](ScriptManager* manager) {
        if (DependencyManager::isSet<AudioScriptingInterface>()) {
            manager->engine()->registerGlobalObject("Audio", DependencyManager::get<AudioScriptingInterface>().data());
        }
    },
    nullptr};

} // namespace

void registerAudioScriptingTypes(ScriptEngine* engine) {
    scriptRegisterMetaType<AudioInjectorOptions, injectorOptionsToScriptValue, injectorOptionsFromScriptValue>(
        engine, "AudioInjectorOptions");
    scriptRegisterMetaType<ScriptAudioInjector*, injectorToScriptValue, injectorFromScriptValue>(
        engine, "ScriptAudioInjector*");
    registerSoundTypes(engine);
}

void registerAudioScripting() {
    static std::once_flag once;
    std::call_once(once, [] {
        ScriptManager::registerTypeInitializer(&typeInitializer);
        ScriptManager::registerScriptInitializer(&scriptInitializer);
    });
}
