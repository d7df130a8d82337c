#pragma once

// A script's handle on one playing sound. It never keeps the injector alive, and the sound stops
// when the handle goes (collected by its engine, or the engine ends).

#include <QtCore/QObject>
#include <QtCore/QWeakPointer>

#include "AudioInjector.h"

class ScriptAudioInjector : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool playing READ isPlaying)
    Q_PROPERTY(float loudness READ getLoudness)
    Q_PROPERTY(AudioInjectorOptions options READ getOptions WRITE setOptions)
public:
    explicit ScriptAudioInjector(const AudioInjectorPointer& injector);
    ~ScriptAudioInjector() override;

    AudioInjectorPointer getInjector() const { return _injector.toStrongRef(); }

Q_SIGNALS:
    void finished();

public Q_SLOTS:
    void restart();
    void stop();
    AudioInjectorOptions getOptions();
    void setOptions(const AudioInjectorOptions& options);
    float getLoudness();
    bool isPlaying();

private:
    QWeakPointer<AudioInjector> _injector;
};
