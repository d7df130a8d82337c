#pragma once

// Polyphase FIR sample-rate converter for interleaved 16-bit or float audio of 1, 2 or 4 channels.

#include <cstdint>

#include "AudioResamplerKernels.h"
#include "CpuSupport.h"

class AudioResampler {
public:
    static constexpr int MAX_CHANNELS = 4;

    AudioResampler(int inputRate, int outputRate, int channelCount, int quality = 1);
    ~AudioResampler();
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    int convert(const int16_t* input, int16_t* output, int inputFrames);
    int convert(const float* input, float* output, int inputFrames);

    int outputFramesFor(int inputFrames) const;
    int inputFramesFor(int outputFrames) const;

    bool isValid() const { return _kernel != nullptr; }
    bool isInterpolated() const { return _step != 0; }
    int upFactor() const { return _upFactor; }
    int downFactor() const { return _downFactor; }
    int tapCount() const { return _tapCount; }
    int blockFrames() const { return _blockFrames; }
    audio_kernels::Variant variant() const { return _variant; }

private:
    void buildBank(int quality);
    template <typename Sample, typename Store>
    int convertBlocks(const Sample* input, int inputFrames, Store store);
    int filterBlock(int frames);

    float* _coefficients{nullptr};
    int32_t* _phaseSteps{nullptr};
    float* _history[MAX_CHANNELS]{};
    float* _inputBlock[MAX_CHANNELS]{};
    float* _outputBlock[MAX_CHANNELS]{};
    int _inputRate;
    int _outputRate;
    int _channelCount;
    int _blockFrames{0};
    int _outputBlockFrames{0};
    int _upFactor{1};
    int _downFactor{1};
    int _tapCount{0};
    int _historyLength{0};
    int _phaseIndex{0};
    int64_t _position{0};
    int64_t _step{0};
    resampler::KernelFunction _kernel{nullptr};
    audio_kernels::Variant _variant{audio_kernels::Variant::Portable};
};
