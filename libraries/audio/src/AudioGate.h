#pragma once

// Microphone noise gate: DC removal, a self-adjusting threshold and a look-ahead gain that opens
// before speech and closes slowly after it.

#include <cstdint>

class GateImpl;

class AudioGate {
public:
    AudioGate(int sampleRate, int channelCount);
    ~AudioGate();
    AudioGate(const AudioGate&) = delete;
    AudioGate& operator=(const AudioGate&) = delete;

    // Both return true when any output sample of the call is non-zero. Input and output may alias.
    bool render(const int16_t* input, int16_t* output, int frameCount);
    bool removeDC(const int16_t* input, int16_t* output, int frameCount);

private:
    bool passThrough(const int16_t* input, int16_t* output, int frameCount);

    GateImpl* _impl{nullptr};
    int _channelCount;
};
