#pragma once

// Look-ahead peak limiter from float mix to 16-bit output, with make-up gain and dither.

#include <cstdint>

class LimiterImpl;

class AudioLimiter {
public:
    AudioLimiter(int sampleRate, int channelCount);
    ~AudioLimiter();
    AudioLimiter(const AudioLimiter&) = delete;
    AudioLimiter& operator=(const AudioLimiter&) = delete;

    void render(const float* input, int16_t* output, int frameCount);
    void setThreshold(float thresholdDb);
    void setRelease(float releaseMs);

    // Frames between a sample going in and coming out.
    int latency() const { return _latency; }

private:
    LimiterImpl* _impl{nullptr};
    int _channelCount;
    int _latency{0};
};
