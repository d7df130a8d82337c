#pragma once

// Acoustic echo cancellation of the microphone against what the speakers played, over the system's
// audio-processing library. Near and far ends each take 10 ms blocks of 16-bit interleaved audio.

#include <cstdint>
#include <functional>
#include <memory>

namespace webrtc {
class AudioProcessing;
}

class AudioEchoCanceller {
public:
    AudioEchoCanceller();
    ~AudioEchoCanceller();
    AudioEchoCanceller(const AudioEchoCanceller&) = delete;
    AudioEchoCanceller& operator=(const AudioEchoCanceller&) = delete;

    // Milliseconds between a block being played and its echo being captured; the library refuses
    // every capture block without one.
    void setDelayEstimate(std::function<int()> estimate) { _delayEstimate = std::move(estimate); }

    // In place; samples stay as they were on an unsupported format or an error.
    void processNearEnd(int16_t* samples, int frames, int channels, int rate);
    // The played audio, gathered into 10 ms blocks.
    void processFarEnd(const int16_t* samples, int frames, int channels, int rate);

    // Milliseconds of played audio waiting in the far-end block.
    int farEndFillMs() const { return _farEndRate > 0 ? _farEndFrames * 1000 / _farEndRate : 0; }

private:
    std::unique_ptr<webrtc::AudioProcessing> _processing;
    std::function<int()> _delayEstimate;
    int16_t _farEnd[1920]{};
    int _farEndFrames{0};
    int _farEndRate{0};
    int _farEndChannels{0};
    int _lastNearRate{0}, _lastNearChannels{0};
    int _lastFarRate{0}, _lastFarChannels{0};
};
