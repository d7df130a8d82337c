#pragma once

// Stereo algorithmic reverb: input filters, early-reflection taps and diffusers, two modulated
// all-passes and four long damped delay branches, all sized from a few room parameters.

#include <cstdint>

struct ReverbParameters {
    float sampleRate;
    float bandwidth;      // Hz
    float preDelay;       // ms
    float lateDelay;      // ms
    float reverbTime;     // s
    float earlyDiffusion; // %
    float lateDiffusion;  // %
    float roomSize;       // %
    float density;        // %
    float bassMult;       // ratio
    float bassFreq;       // Hz
    float highGain;       // dB
    float highFreq;       // Hz
    float modRate;        // Hz
    float modDepth;       // %
    float earlyGain;      // dB
    float lateGain;       // dB
    float earlyMixLeft;   // %
    float earlyMixRight;  // %
    float lateMixLeft;    // %
    float lateMixRight;   // %
    float wetDryMix;      // %

    static ReverbParameters defaults(float sampleRate);
};

class ReverbImpl;

class AudioReverb {
public:
    explicit AudioReverb(float sampleRate);
    ~AudioReverb();
    AudioReverb(const AudioReverb&) = delete;
    AudioReverb& operator=(const AudioReverb&) = delete;

    void setParameters(const ReverbParameters& parameters);
    const ReverbParameters& getParameters() const { return _parameters; }
    void reset();

    // Interleaved stereo; input and output may be the same memory.
    void render(const int16_t* input, int16_t* output, int frameCount);
    void render(const float* input, float* output, int frameCount);

private:
    ReverbImpl* _impl;
    ReverbParameters _parameters;
    float* _left;
    float* _right;
    float _constructedRate;
};
