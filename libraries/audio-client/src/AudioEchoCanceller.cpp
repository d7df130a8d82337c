#include "AudioEchoCanceller.h"

#include <algorithm>
#include <cmath>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "AudioClientLogging.h"

namespace {

constexpr int MAX_RATE = 96000;
constexpr int MAX_CHANNELS = 2;
constexpr int MAX_BLOCK = MAX_RATE / 100;

// Refuses a format once per change of format, with the side's own warning.
bool supported(int rate, int channels, int& lastRate, int& lastChannels, const char* side) {
    if (rate >= 8000 && rate <= MAX_RATE && channels >= 1 && channels <= MAX_CHANNELS) {
        return true;
    }
    if (rate != lastRate || channels != lastChannels) {
        qCWarning(audioclient).nospace() << "AEC not unsupported for " << side << " format: sampleRate = " << rate
                                         << " numChannels = " << channels;
        lastRate = rate;
        lastChannels = channels;
    }
    return false;
}

void deinterleave(const int16_t* samples, int frames, int channels, float (*out)[MAX_BLOCK]) {
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            out[c][i] = float(samples[i * channels + c]) * (1.0f / 32768.0f);
        }
    }
}

} // namespace

AudioEchoCanceller::AudioEchoCanceller() {
    // The library's older interface: its delay-agnostic, extended-filter canceller, high-pass on and
    // every other stage off.
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    _processing.reset(webrtc::AudioProcessing::Create(config));
    _processing->echo_cancellation()->enable_drift_compensation(false);
    _processing->echo_cancellation()->Enable(true);
    _processing->high_pass_filter()->Enable(true);
    _processing->noise_suppression()->Enable(false);
    _processing->gain_control()->Enable(false);
    _processing->voice_detection()->Enable(false);
    _processing->level_estimator()->Enable(false);
}

AudioEchoCanceller::~AudioEchoCanceller() = default;

void AudioEchoCanceller::processNearEnd(int16_t* samples, int frames, int channels, int rate) {
    if (!supported(rate, channels, _lastNearRate, _lastNearChannels, "input") || frames != rate / 100) {
        return;
    }
    float buffers[MAX_CHANNELS][MAX_BLOCK];
    deinterleave(samples, frames, channels, buffers);
    float* planes[MAX_CHANNELS] = {buffers[0], buffers[1]};
    const webrtc::StreamConfig stream(rate, channels);
    _processing->set_stream_delay_ms(_delayEstimate ? std::max(0, _delayEstimate()) : 0);
    const int result = _processing->ProcessStream(planes, stream, stream, planes);
    if (result != webrtc::AudioProcessing::kNoError) {
        qCWarning(audioclient) << "WebRTC ProcessStream() returned ERROR:" << result;
        return;
    }
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float scaled = std::round(buffers[c][i] * 32768.0f);
            samples[i * channels + c] = int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
        }
    }
}

void AudioEchoCanceller::processFarEnd(const int16_t* samples, int frames, int channels, int rate) {
    if (!supported(rate, channels, _lastFarRate, _lastFarChannels, "output")) {
        return;
    }
    if (rate != _farEndRate || channels != _farEndChannels) {
        _farEndFrames = 0;
        _farEndRate = rate;
        _farEndChannels = channels;
    }
    const int block = rate / 100;
    while (frames > 0) {
        const int take = std::min(frames, block - _farEndFrames);
        std::copy(samples, samples + take * channels, _farEnd + _farEndFrames * channels);
        _farEndFrames += take;
        samples += take * channels;
        frames -= take;
        if (_farEndFrames < block) {
            break;
        }
        float buffers[MAX_CHANNELS][MAX_BLOCK];
        deinterleave(_farEnd, block, channels, buffers);
        float* planes[MAX_CHANNELS] = {buffers[0], buffers[1]};
        const webrtc::StreamConfig stream(rate, channels);
        const int result = _processing->ProcessReverseStream(planes, stream, stream, planes);
        if (result != webrtc::AudioProcessing::kNoError) {
            qCWarning(audioclient) << "WebRTC ProcessReverseStream() returned ERROR:" << result;
        }
        _farEndFrames = 0;
    }
}
