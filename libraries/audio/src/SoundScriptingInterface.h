#pragma once

// How a script sees one sound: whether it is ready and how long it lasts. Script values of
// SharedSoundPointer are these wrappers, one per conversion, owned by the script engine.

#include <QtCore/QObject>

#include "Sound.h"

class ScriptEngine;
class ScriptValue;

class SoundScriptingInterface : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool downloaded READ isReady)
    Q_PROPERTY(float duration READ getDuration)
public:
    explicit SoundScriptingInterface(const SharedSoundPointer& sound);

    const SharedSoundPointer& getSound() const { return _sound; }
    bool isReady() const { return _sound && _sound->isReady(); }
    float getDuration() const { return isReady() ? _sound->getDuration() : 0.0f; }

Q_SIGNALS:
    void ready();

private:
    SharedSoundPointer _sound;
};

ScriptValue soundSharedPointerToScriptValue(ScriptEngine* engine, const SharedSoundPointer& in);
// Anything but a sound wrapper gives a null sound; never an error.
bool soundSharedPointerFromScriptValue(const ScriptValue& object, SharedSoundPointer& out);
void registerSoundTypes(ScriptEngine* engine);
