#include "AudioGate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "AudioLogging.h"
#include "FixedPointLog.h"
#include "PeakFilter.h"

using fixedpoint::Q31_ONE;

namespace {

inline int16_t saturateGate16(int64_t value) {
    return int16_t(std::clamp<int64_t>(value, -32768, 32767));
}

// (31 - log2 b) in Q26 for a magnitude in Q30.
inline int32_t magnitudeLevel(uint32_t magnitude) {
    if (magnitude == 0) {
        return Q31_ONE;
    }
    const int shift = __builtin_clz(magnitude);
    const uint32_t fraction = (magnitude << shift) << 1; // the 31 bits below the top bit, as a 32-bit fraction
    return (shift << 26) - fixedpoint::log2OnePlus(fraction);
}

inline int histogramBin(int32_t level) {
    return std::clamp(255 - (level >> 23), 0, 255);
}

} // namespace

class GateImpl {
public:
    explicit GateImpl(int sampleRate) : _sampleRate(std::clamp(sampleRate, 8000, 96000)) {
        const double fs = _sampleRate;
        _release = fixedpoint::q31(std::exp(-1000.0 / (100.0 * fs)));
        _releaseSlope = std::max<uint32_t>(1, uint32_t(double(Q31_ONE - _release) / (0.1 * fs)));
        _holdStart = uint32_t(Q31_ONE) + uint32_t(0.02 * fs * _releaseSlope);
        _closing = fixedpoint::q31(std::exp(-1000.0 / (1000.0 * fs)));
    }
    virtual ~GateImpl() = default;
    virtual bool process(const int16_t* input, int16_t* output, int frameCount) = 0;
    virtual bool removeDC(const int16_t* input, int16_t* output, int frameCount) = 0;

protected:
    static constexpr int32_t HYSTERESIS_CAP = 0x03FC7F0E;
    static constexpr int32_t REFERENCE_LEVEL = 0x17EE7B47;

    void beginBlock() { std::fill(std::begin(_blockHistogram), std::end(_blockHistogram), 0u); }

    // Level tracking and the gate's attenuation for one frame of level c; returns the gain in Q31.
    int32_t frameGain(int32_t c) {
        if (c > _levelEnvelope) {
            // Held above unity for 20 ms, then falling to the release coefficient; stopping at the release
            // coefficient keeps a very long fade from wrapping back into the hold range.
            _coefficient = (_coefficient >= uint32_t(_release) + _releaseSlope) ? _coefficient - _releaseSlope
                                                                                : uint32_t(_release);
            const int64_t k = std::min<int64_t>(std::max<int64_t>(_coefficient, _release), Q31_ONE);
            c = c + int32_t((int64_t(_levelEnvelope) - c) * k >> 31);
        } else {
            _coefficient = _holdStart;
        }
        _levelEnvelope = c;

        _blockHistogram[histogramBin(c)] += 65536;

        _hysteresis = std::min(HYSTERESIS_CAP, std::max<int32_t>(0, _hysteresis + c - _previousLevel));
        _previousLevel = c;

        int32_t target = (int64_t(c) - _hysteresis > _threshold) ? Q31_ONE : 0;
        if (target > _attenuation) {
            target = target + int32_t((int64_t(_attenuation) - target) * _closing >> 31);
        }
        _attenuation = target;
        return fixedpoint::exp2Gain(_attenuation);
    }

    void update(int frames) {
        static const int64_t LOG2E_Q26 = std::llround(std::log2(std::exp(1.0)) * double(1 << 26));
        const int64_t scaled = int64_t(frames) * LOG2E_Q26;
        const int32_t slow = fixedpoint::exp2Gain(int32_t(std::min<int64_t>(scaled / (10 * _sampleRate), Q31_ONE)));
        const int32_t fast = fixedpoint::exp2Gain(int32_t(std::min<int64_t>(scaled / _sampleRate, Q31_ONE)));

        _blockHistogram[histogramBin(REFERENCE_LEVEL)] += uint32_t((frames + 7) / 8) * 65536u;
        for (int i = 0; i < 256; ++i) {
            const int64_t block = _blockHistogram[i];
            _longHistogram[i] = uint32_t(block + ((int64_t(slow) * (int64_t(_longHistogram[i]) - block)) >> 31));
        }
        const int bin = findThreshold();
        const int32_t x = (255 - bin) << 23;
        _threshold = x + int32_t((int64_t(_threshold) - x) * fast >> 31);
    }

    // Otsu's split of the long-term level histogram.
    int findThreshold() const {
        double total = 0, moment = 0;
        for (int i = 0; i < 256; ++i) {
            total += _longHistogram[i];
            moment += double(i) * _longHistogram[i];
        }
        double w = 0, mu = 0, best = 0;
        int result = 0;
        bool examined = false;
        for (int i = 0; i < 256; ++i) {
            w += _longHistogram[i];
            mu += double(i) * _longHistogram[i];
            if (w == 0) {
                continue;
            }
            if (w >= total) {
                break;
            }
            const double diff = mu / w - (moment - mu) / (total - w);
            const double v = w * (total - w) * diff * diff;
            if (!examined || v > best) {
                best = v;
                result = i;
                examined = true;
            }
        }
        return result;
    }

    uint32_t _blockHistogram[256]{};
    uint32_t _longHistogram[256]{};
    int32_t _release;
    uint32_t _releaseSlope;
    uint32_t _holdStart;
    uint32_t _coefficient{uint32_t(Q31_ONE)};
    int32_t _levelEnvelope{Q31_ONE};
    int32_t _hysteresis{0};
    int32_t _previousLevel{Q31_ONE};
    int32_t _closing;
    int32_t _threshold{REFERENCE_LEVEL};
    int32_t _attenuation{Q31_ONE};
    int _sampleRate;
};

namespace {

template <int N, int C>
class GateCore final : public GateImpl {
    static constexpr int DC_SHIFT = C == 1 ? 13 : 14;

public:
    explicit GateCore(int sampleRate) : GateImpl(sampleRate), _filter(0) {}

    bool process(const int16_t* input, int16_t* output, int frameCount) override {
        beginBlock();
        bool anyNonZero = false;
        for (int i = 0; i < frameCount; ++i) {
            int32_t v[C];
            uint32_t peak = 0;
            for (int c = 0; c < C; ++c) {
                v[c] = removeDCSample(c, input[i * C + c]);
                peak = std::max(peak, uint32_t(std::abs(int64_t(v[c]))));
            }
            const int32_t gain = _filter.process(frameGain(magnitudeLevel(peak)));
            int32_t* slot = _delay + _position * C;
            for (int c = 0; c < C; ++c) {
                const int64_t delayed = slot[c];
                slot[c] = v[c];
                const int16_t out = saturateGate16((((int64_t(gain) * delayed) >> 31) + 16384) >> 15);
                output[i * C + c] = out;
                anyNonZero |= out != 0;
            }
            _position = (_position + 1) % (N - 1);
        }
        update(frameCount);
        return anyNonZero;
    }

    bool removeDC(const int16_t* input, int16_t* output, int frameCount) override {
        bool anyNonZero = false;
        for (int i = 0; i < frameCount; ++i) {
            for (int c = 0; c < C; ++c) {
                const int16_t out = saturateGate16((int64_t(removeDCSample(c, input[i * C + c])) + 16384) >> 15);
                output[i * C + c] = out;
                anyNonZero |= out != 0;
            }
        }
        return anyNonZero;
    }

private:
    // DC-free sample in Q30: a sample and an opposite estimate can't leave 32 bits, so the sum is kept wide.
    int32_t removeDCSample(int c, int16_t sample) {
        const int64_t v = int64_t(sample) * 32768 - _dc[c];
        const int32_t clamped = int32_t(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX));
        _dc[c] += clamped >> DC_SHIFT;
        return clamped;
    }

    int32_t _dc[C]{};
    PeakFilter<N, true> _filter;
    int32_t _delay[(N - 1) * C]{};
    int _position{0};
};

template <int C>
GateImpl* makeGate(int sampleRate) {
    if (sampleRate < 16000) {
        return new GateCore<32, C>(sampleRate);
    }
    if (sampleRate < 32000) {
        return new GateCore<64, C>(sampleRate);
    }
    if (sampleRate < 64000) {
        return new GateCore<128, C>(sampleRate);
    }
    return new GateCore<256, C>(sampleRate);
}

} // namespace

AudioGate::AudioGate(int sampleRate, int channelCount) : _channelCount(channelCount) {
    switch (channelCount) {
    case 1:
        _impl = makeGate<1>(sampleRate);
        break;
    case 2:
        _impl = makeGate<2>(sampleRate);
        break;
    case 4:
        _impl = makeGate<4>(sampleRate);
        break;
    default:
        qCWarning(audio) << "AudioGate: unsupported channel count" << channelCount << "- input passes ungated";
        break;
    }
}

AudioGate::~AudioGate() {
    delete _impl;
}

bool AudioGate::passThrough(const int16_t* input, int16_t* output, int frameCount) {
    if (frameCount <= 0 || _channelCount <= 0) {
        return false;
    }
    const size_t samples = size_t(frameCount) * size_t(_channelCount);
    if (output != input) {
        std::memmove(output, input, samples * sizeof(int16_t));
    }
    return std::any_of(output, output + samples, [](int16_t s) { return s != 0; });
}

bool AudioGate::render(const int16_t* input, int16_t* output, int frameCount) {
    if (!_impl) {
        return passThrough(input, output, frameCount);
    }
    return frameCount > 0 && _impl->process(input, output, frameCount);
}

bool AudioGate::removeDC(const int16_t* input, int16_t* output, int frameCount) {
    if (!_impl) {
        return passThrough(input, output, frameCount);
    }
    return frameCount > 0 && _impl->removeDC(input, output, frameCount);
}
