#include "SoundScriptingInterface.h"

#include <ScriptEngine.h>
#include <ScriptEngineCast.h>
#include <ScriptValue.h>

SoundScriptingInterface::SoundScriptingInterface(const SharedSoundPointer& sound) : _sound(sound) {
    if (_sound) {
        connect(_sound.data(), &Sound::ready, this, &SoundScriptingInterface::ready);
    }
}

ScriptValue soundSharedPointerToScriptValue(ScriptEngine* engine, const SharedSoundPointer& in) {
    return engine->newQObject(new SoundScriptingInterface(in), ScriptEngine::ScriptOwnership);
}

bool soundSharedPointerFromScriptValue(const ScriptValue& object, SharedSoundPointer& out) {
    const auto* wrapper = qobject_cast<SoundScriptingInterface*>(object.toQObject());
    out = wrapper ? wrapper->getSound() : SharedSoundPointer();
    return true;
}

void registerSoundTypes(ScriptEngine* engine) {
    scriptRegisterMetaType<SharedSoundPointer, soundSharedPointerToScriptValue, soundSharedPointerFromScriptValue>(
        engine, "SharedSoundPointer");
}
