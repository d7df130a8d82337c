#pragma once

// The reverb settings a script builds and hands to the audio client: 21 plain float properties.

#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QVariantMap>

// One row per property, in property order: name, setter, default.
#define AUDIO_EFFECT_OPTIONS(X)                                                                                        \
    X(bandwidth, setBandwidth, 10000.0f)                                                                               \
    X(preDelay, setPreDelay, 20.0f)                                                                                    \
    X(lateDelay, setLateDelay, 0.0f)                                                                                   \
    X(reverbTime, setReverbTime, 2.0f)                                                                                 \
    X(earlyDiffusion, setEarlyDiffusion, 100.0f)                                                                       \
    X(lateDiffusion, setLateDiffusion, 100.0f)                                                                         \
    X(roomSize, setRoomSize, 50.0f)                                                                                    \
    X(density, setDensity, 100.0f)                                                                                     \
    X(bassMult, setBassMult, 1.5f)                                                                                     \
    X(bassFreq, setBassFreq, 250.0f)                                                                                   \
    X(highGain, setHighGain, -6.0f)                                                                                    \
    X(highFreq, setHighFreq, 3000.0f)                                                                                  \
    X(modRate, setModRate, 2.3f)                                                                                       \
    X(modDepth, setModDepth, 50.0f)                                                                                    \
    X(earlyGain, setEarlyGain, 0.0f)                                                                                   \
    X(lateGain, setLateGain, 0.0f)                                                                                     \
    X(earlyMixLeft, setEarlyMixLeft, 20.0f)                                                                            \
    X(earlyMixRight, setEarlyMixRight, 20.0f)                                                                          \
    X(lateMixLeft, setLateMixLeft, 90.0f)                                                                              \
    X(lateMixRight, setLateMixRight, 90.0f)                                                                            \
    X(wetDryMix, setWetDryMix, 50.0f)

class AudioEffectOptions : public QObject {
    Q_OBJECT
    Q_PROPERTY(float bandwidth READ getBandwidth WRITE setBandwidth)
    Q_PROPERTY(float preDelay READ getPreDelay WRITE setPreDelay)
    Q_PROPERTY(float lateDelay READ getLateDelay WRITE setLateDelay)
    Q_PROPERTY(float reverbTime READ getReverbTime WRITE setReverbTime)
    Q_PROPERTY(float earlyDiffusion READ getEarlyDiffusion WRITE setEarlyDiffusion)
    Q_PROPERTY(float lateDiffusion READ getLateDiffusion WRITE setLateDiffusion)
    Q_PROPERTY(float roomSize READ getRoomSize WRITE setRoomSize)
    Q_PROPERTY(float density READ getDensity WRITE setDensity)
    Q_PROPERTY(float bassMult READ getBassMult WRITE setBassMult)
    Q_PROPERTY(float bassFreq READ getBassFreq WRITE setBassFreq)
    Q_PROPERTY(float highGain READ getHighGain WRITE setHighGain)
    Q_PROPERTY(float highFreq READ getHighFreq WRITE setHighFreq)
    Q_PROPERTY(float modRate READ getModRate WRITE setModRate)
    Q_PROPERTY(float modDepth READ getModDepth WRITE setModDepth)
    Q_PROPERTY(float earlyGain READ getEarlyGain WRITE setEarlyGain)
    Q_PROPERTY(float lateGain READ getLateGain WRITE setLateGain)
    Q_PROPERTY(float earlyMixLeft READ getEarlyMixLeft WRITE setEarlyMixLeft)
    Q_PROPERTY(float earlyMixRight READ getEarlyMixRight WRITE setEarlyMixRight)
    Q_PROPERTY(float lateMixLeft READ getLateMixLeft WRITE setLateMixLeft)
    Q_PROPERTY(float lateMixRight READ getLateMixRight WRITE setLateMixRight)
    Q_PROPERTY(float wetDryMix READ getWetDryMix WRITE setWetDryMix)

public:
    // The script object's properties by name: each that is a number is taken, the rest keep their defaults.
    explicit AudioEffectOptions(const QVariantMap& arguments = QVariantMap());
    AudioEffectOptions(const AudioEffectOptions& other);
    AudioEffectOptions& operator=(const AudioEffectOptions& other);

    // Every property from the map: a number is taken, anything else gives the default.
    void assignFrom(const QVariantMap& arguments);

    float getBandwidth() const { return _bandwidth; }
    float getPreDelay() const { return _preDelay; }
    float getLateDelay() const { return _lateDelay; }
    float getReverbTime() const { return _reverbTime; }
    float getEarlyDiffusion() const { return _earlyDiffusion; }
    float getLateDiffusion() const { return _lateDiffusion; }
    float getRoomSize() const { return _roomSize; }
    float getDensity() const { return _density; }
    float getBassMult() const { return _bassMult; }
    float getBassFreq() const { return _bassFreq; }
    float getHighGain() const { return _highGain; }
    float getHighFreq() const { return _highFreq; }
    float getModRate() const { return _modRate; }
    float getModDepth() const { return _modDepth; }
    float getEarlyGain() const { return _earlyGain; }
    float getLateGain() const { return _lateGain; }
    float getEarlyMixLeft() const { return _earlyMixLeft; }
    float getEarlyMixRight() const { return _earlyMixRight; }
    float getLateMixLeft() const { return _lateMixLeft; }
    float getLateMixRight() const { return _lateMixRight; }
    float getWetDryMix() const { return _wetDryMix; }

#define AUDIO_EFFECT_OPTIONS_SETTER(name, setter, fallback)                                                            \
    void setter(float value) {                                                                                         \
        _##name = value;                                                                                               \
    }
    AUDIO_EFFECT_OPTIONS(AUDIO_EFFECT_OPTIONS_SETTER)
#undef AUDIO_EFFECT_OPTIONS_SETTER

private:
#define AUDIO_EFFECT_OPTIONS_FIELD(name, setter, fallback) float _##name{fallback};
    AUDIO_EFFECT_OPTIONS(AUDIO_EFFECT_OPTIONS_FIELD)
#undef AUDIO_EFFECT_OPTIONS_FIELD
};

Q_DECLARE_METATYPE(AudioEffectOptions)
