#pragma once

// Immutable block of interleaved 16-bit samples at 24000 Hz, shared by pointer.

#include <cstdint>

#include <QtCore/QMetaType>
#include <QtCore/QSharedPointer>

class AudioData;
using AudioDataPointer = QSharedPointer<const AudioData>;

class AudioData {
public:
    static constexpr int SAMPLE_RATE = 24000;

    // One allocation holds this header and a copy of the samples.
    static AudioDataPointer create(uint32_t numSamples, uint32_t numChannels, const int16_t* samples);

    uint32_t getNumSamples() const { return _numSamples; }
    uint32_t getNumChannels() const { return _numChannels; }
    uint32_t getNumFrames() const { return _numChannels ? _numSamples / _numChannels : 0; }
    const int16_t* data() const { return _samples; }
    float getDuration() const { return _numChannels ? float(_numSamples) / float(_numChannels * SAMPLE_RATE) : 0.0f; }

private:
    AudioData(uint32_t numSamples, uint32_t numChannels, int16_t* samples)
        : _numSamples(numSamples), _numChannels(numChannels), _samples(samples) {}

    uint32_t _numSamples;
    uint32_t _numChannels;
    int16_t* _samples;
};

Q_DECLARE_METATYPE(AudioDataPointer)
