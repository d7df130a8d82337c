#include "AudioLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioDither.h"
#include "AudioLogging.h"
#include "FixedPointLog.h"
#include "PeakFilter.h"

using fixedpoint::Q31_ONE;

namespace {

// One dither generator per thread: limiters on the same thread continue one sequence.
thread_local uint32_t limiterDitherState = 0;

inline float nextLimiterDither() {
    limiterDitherState = limiterDitherState * 69069u + 1u;
    return float(int32_t(limiterDitherState & 0xffff) - int32_t(limiterDitherState >> 16)) * (1.0f / 65536.0f);
}

} // namespace

class LimiterImpl {
public:
    explicit LimiterImpl(int sampleRate) : _sampleRate(std::clamp(sampleRate, 8000, 96000)) {
        setThreshold(0.0f);
        setRelease(250.0f);
    }
    virtual ~LimiterImpl() = default;
    virtual void process(const float* input, int16_t* output, int frameCount) = 0;

    void setThreshold(float thresholdDb) {
        if (!std::isfinite(thresholdDb)) {
            thresholdDb = 0.0f;
        }
        const double t = std::clamp(double(thresholdDb), -48.0, 0.0);
        _threshold = 15 * (1 << 26) + 411 - int32_t(t * (std::log2(10.0) / 20.0) * double(1 << 26));
        _outputGain = float(std::pow(10.0, (-0.3 - t) / 20.0) * std::exp2(-16.0));
    }

    void setRelease(float releaseMs) {
        if (!std::isfinite(releaseMs)) {
            releaseMs = 250.0f;
        }
        const double r = std::clamp(double(releaseMs), 50.0, 5000.0);
        const double fs = _sampleRate;
        const int32_t release = fixedpoint::q31(std::exp(-1000.0 / (r * fs)));
        _slowAttack = fixedpoint::q31(std::exp(-1000.0 / (0.1 * r * fs)));
        _slowRelease = release;
        for (int k = 0; k < 16; ++k) {
            const double n = std::max(1.0, 0.1 * fs * (16 - k) / 16.0);
            _coefficients[k] = release;
            _slopes[k] = std::min(int32_t(-1), int32_t(double(int64_t(release) - Q31_ONE) / n));
        }
        for (int k = 16; k < 64; ++k) {
            const double interval = r - (k - 16) * r * 0.975 / 47.0;
            _coefficients[k] = fixedpoint::q31(std::exp(-1000.0 / (fs * interval)));
            _slopes[k] = _coefficients[k] - Q31_ONE;
        }
    }

    int32_t envelope(int32_t target) {
        if (target < _envelope) {
            _releaseCoefficient =
                std::max(_coefficients[_releaseIndex], int32_t(int64_t(_releaseCoefficient) + _slopes[_releaseIndex]));
            _envelope = target + int32_t((int64_t(_envelope - target) * _releaseCoefficient) >> 31);
        } else {
            static const AttackTable attackTable;
            const int32_t excess = std::max(target - _slowEnvelope, 0);
            const int64_t index = (int64_t(attackTable.values[std::min(target >> 20, 63)]) * excess) >> 32;
            _releaseIndex = int(std::min<int64_t>(63, index));
            _releaseCoefficient = Q31_ONE;
            _envelope = target;
        }
        const int32_t c = _envelope > _slowEnvelope ? _slowAttack : _slowRelease;
        _slowEnvelope = _envelope + int32_t((int64_t(_slowEnvelope - _envelope) * c) >> 31);
        return _envelope;
    }

protected:
    struct AttackTable {
        int32_t values[64];
        AttackTable() {
            for (int k = 0; k < 64; ++k) {
                values[k] = std::min(24576, 262144 / (k + 1));
            }
        }
    };

    // The gain for one frame's peak, already delayed-matched by the peak filter.
    template <typename Filter>
    int32_t frameGain(Filter& filter, float peak) {
        const int32_t target = std::max(_threshold - fixedpoint::peakLevel(peak), 0);
        return filter.process(fixedpoint::exp2Gain(envelope(target)));
    }

    int32_t _slopes[64];
    int32_t _coefficients[64];
    int32_t _slowAttack{0};
    int32_t _slowRelease{0};
    int32_t _releaseCoefficient{Q31_ONE};
    int32_t _threshold{0};
    int32_t _envelope{0};
    int32_t _slowEnvelope{0};
    int _releaseIndex{0};
    int _sampleRate;
    float _outputGain{0.0f};
};

namespace {

template <int N, int C>
class LimiterCore final : public LimiterImpl {
public:
    explicit LimiterCore(int sampleRate) : LimiterImpl(sampleRate), _filter(Q31_ONE) {}

    void process(const float* input, int16_t* output, int frameCount) override {
        for (int i = 0; i < frameCount; ++i) {
            const float* frame = input + i * C;
            float peak = 0.0f;
            for (int c = 0; c < C; ++c) {
                const float magnitude = std::fabs(frame[c]);
                // A NaN sample must still be seen as loud, or it would hide the frame's real peak.
                peak = (magnitude > peak || magnitude != magnitude) ? magnitude : peak;
            }
            const int32_t gain = frameGain(_filter, peak);
            float* slot = _delay + _position * C;
            float delayed[C];
            std::memcpy(delayed, slot, sizeof(delayed));
            std::memcpy(slot, frame, sizeof(delayed));
            _position = (_position + 1) % (N - 1);
            const float dither = nextLimiterDither();
            const float scale = float(gain) * _outputGain;
            for (int c = 0; c < C; ++c) {
                output[i * C + c] = floatToInt16(delayed[c] * scale + dither);
            }
        }
    }

private:
    PeakFilter<N> _filter;
    // N - 1 frames of look-ahead: the frame read is the one written N - 1 frames ago.
    float _delay[(N - 1) * C]{};
    int _position{0};
};

template <int C>
LimiterImpl* makeLimiter(int sampleRate) {
    if (sampleRate < 16000) {
        return new LimiterCore<16, C>(sampleRate);
    }
    if (sampleRate < 32000) {
        return new LimiterCore<32, C>(sampleRate);
    }
    if (sampleRate < 64000) {
        return new LimiterCore<64, C>(sampleRate);
    }
    return new LimiterCore<128, C>(sampleRate);
}

int lookAheadFrames(int sampleRate) {
    return sampleRate < 16000 ? 15 : sampleRate < 32000 ? 31 : sampleRate < 64000 ? 63 : 127;
}

} // namespace

AudioLimiter::AudioLimiter(int sampleRate, int channelCount) : _channelCount(channelCount) {
    switch (channelCount) {
    case 1:
        _impl = makeLimiter<1>(sampleRate);
        break;
    case 2:
        _impl = makeLimiter<2>(sampleRate);
        break;
    case 4:
        _impl = makeLimiter<4>(sampleRate);
        break;
    default:
        qCWarning(audio) << "AudioLimiter: unsupported channel count" << channelCount << "- output will be silent";
        return;
    }
    _latency = lookAheadFrames(sampleRate);
}

AudioLimiter::~AudioLimiter() {
    delete _impl;
}

void AudioLimiter::render(const float* input, int16_t* output, int frameCount) {
    if (frameCount <= 0) {
        return;
    }
    if (!_impl) {
        if (_channelCount > 0) {
            std::memset(output, 0, size_t(frameCount) * size_t(_channelCount) * sizeof(int16_t));
        }
        return;
    }
    _impl->process(input, output, frameCount);
}

void AudioLimiter::setThreshold(float thresholdDb) {
    if (_impl) {
        _impl->setThreshold(thresholdDb);
    }
}

void AudioLimiter::setRelease(float releaseMs) {
    if (_impl) {
        _impl->setRelease(releaseMs);
    }
}
