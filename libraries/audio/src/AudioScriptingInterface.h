#pragma once

// What scripts see as "Audio" from this library: playing sounds, the echo and stereo-input
// switches and the solo list of the local audio interface, and the client's signals.

#include <QtCore/QObject>
#include <QtCore/QUuid>
#include <QtCore/QVector>

#include <DependencyManager.h>

#include "AudioInjectorOptions.h"
#include "Sound.h"

class AbstractAudioInterface;
class ScriptAudioInjector;

class AudioScriptingInterface : public QObject, public Dependency {
    Q_OBJECT
    Q_PROPERTY(bool isStereoInput READ isStereoInput WRITE setStereoInput NOTIFY isStereoInputChanged)
    Q_PROPERTY(bool isSoloing READ isSoloing)
    Q_PROPERTY(QVector<QUuid> soloList READ getSoloList)
public:
    AudioScriptingInterface() = default;

    void setLocalAudioInterface(AbstractAudioInterface* audioInterface);
    bool isSoloing() const;
    QVector<QUuid> getSoloList() const;

    Q_INVOKABLE void addToSoloList(const QVector<QUuid>& uuidList);
    Q_INVOKABLE void removeFromSoloList(const QVector<QUuid>& uuidList);
    Q_INVOKABLE void resetSoloList();
    Q_INVOKABLE bool getServerEcho();
    Q_INVOKABLE void setServerEcho(bool serverEcho);
    Q_INVOKABLE void toggleServerEcho();
    Q_INVOKABLE bool getLocalEcho();
    Q_INVOKABLE void setLocalEcho(bool localEcho);
    Q_INVOKABLE void toggleLocalEcho();
    // Null for a null sound or one that has not loaded yet.
    Q_INVOKABLE ScriptAudioInjector* playSound(const SharedSoundPointer& sound,
                                               const AudioInjectorOptions& injectorOptions);
    Q_INVOKABLE ScriptAudioInjector* playSound(const SharedSoundPointer& sound);
    // Heard only here, from no position.
    Q_INVOKABLE ScriptAudioInjector* playSystemSound(const SharedSoundPointer& sound);
    Q_INVOKABLE void setStereoInput(bool stereo);
    Q_INVOKABLE bool isStereoInput();

Q_SIGNALS:
    void mutedByMixer();
    void environmentMuted();
    void receivedFirstPacket();
    void disconnected();
    void noiseGateOpened();
    void noiseGateClosed();
    void inputReceived(const QByteArray& inputSamples);
    void isStereoInputChanged(bool isStereo);

private:
    AbstractAudioInterface* _localAudioInterface{nullptr};
};

class ScriptEngine;
// The audio types every script engine knows, and "Audio" as a global where the singleton exists.
void registerAudioScriptingTypes(ScriptEngine* engine);
// Adds both to every script manager made from now on; once per process.
void registerAudioScripting();
