#include "AudioResampler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "AudioDither.h"
#include "AudioLogging.h"
#include "AudioResamplerFilters.h"

namespace {

// One dither sequence per thread: converters run on the audio thread, the injector thread and the
// decoding pool at the same time.
LaneDither& converterDither() {
    static const uint16_t START[8] = {0x8924, 0x039a, 0xb100, 0x0020, 0xb14c, 0x0020, 0x8924, 0x039a};
    thread_local LaneDither dither(START);
    return dither;
}

float* allocateFloats(int64_t count) {
    const size_t bytes = size_t((count * int64_t(sizeof(float)) + 31) / 32 * 32);
    void* memory = std::aligned_alloc(32, std::max<size_t>(bytes, 32));
    std::memset(memory, 0, std::max<size_t>(bytes, 32));
    return static_cast<float*>(memory);
}

int64_t greatestCommonDivisor(int64_t a, int64_t b) {
    while (b != 0) {
        const int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Beyond these a converter would need an absurd filter (a broken file's header, not audio).
constexpr int MAX_RATE = 1 << 24;
constexpr int64_t MAX_BANK_COEFFICIENTS = int64_t(1) << 24;

} // namespace

AudioResampler::AudioResampler(int inputRate, int outputRate, int channelCount, int quality)
    : _inputRate(inputRate), _outputRate(outputRate), _channelCount(channelCount) {
    if (channelCount != 1 && channelCount != 2 && channelCount != 4) {
        qCWarning(audio) << "AudioResampler: unsupported channel count" << channelCount << "- converting nothing";
        return;
    }
    if (inputRate <= 0 || outputRate <= 0 || inputRate > MAX_RATE || outputRate > MAX_RATE) {
        qCWarning(audio) << "AudioResampler: unsupported sample rates" << inputRate << "to" << outputRate
                         << "- converting nothing";
        return;
    }
    const int64_t g = greatestCommonDivisor(inputRate, outputRate);
    _upFactor = int(outputRate / g);
    _downFactor = int(inputRate / g);
    _step = 0;
    if (_upFactor > 640) {
        _downFactor = int(int64_t(inputRate) * 512 / outputRate);
        _upFactor = 512;
        _step = (int64_t(inputRate) << 32) / outputRate;
    }
    buildBank(std::clamp(quality, 0, 2));
    if (!_coefficients) {
        qCWarning(audio) << "AudioResampler: no filter for" << inputRate << "to" << outputRate
                         << "- converting nothing";
        return;
    }
    _historyLength = _tapCount - 1;
    const int r = _step ? int(std::min<int64_t>(256, _step >> 24))
                        : int(std::min<int64_t>(256, int64_t(_downFactor) * 256 / _upFactor));
    _blockFrames = std::max(1, r);
    _outputBlockFrames = outputFramesFor(_blockFrames) + 8;
    for (int c = 0; c < _channelCount; ++c) {
        _history[c] = allocateFloats(2 * int64_t(_historyLength) + 8);
        _inputBlock[c] = allocateFloats(_blockFrames + 8);
        _outputBlock[c] = allocateFloats(_outputBlockFrames);
    }
    _variant = audio_kernels::bestVariant();
    if (_variant == audio_kernels::Variant::Avx2 || _variant == audio_kernels::Variant::Avx512) {
        _kernel = resampler::avx2Kernel(_channelCount, _step != 0);
        _variant = audio_kernels::Variant::Avx2;
    }
    if (!_kernel) {
        _kernel = resampler::portableKernel(_channelCount, _step != 0);
        _variant = audio_kernels::Variant::Portable;
    }
}

AudioResampler::~AudioResampler() {
    std::free(_coefficients);
    delete[] _phaseSteps;
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        std::free(_history[c]);
        std::free(_inputBlock[c]);
        std::free(_outputBlock[c]);
    }
}

void AudioResampler::buildBank(int quality) {
    const resampler::PrototypeFilter& prototype = resampler::PROTOTYPES[quality];
    const int64_t L = _upFactor, M = _downFactor;
    int64_t n = L * prototype.taps;
    int64_t tapsPerPhase = prototype.taps;
    double gain = 1.0;
    if (L < M) {
        // Lower output rate: stretch the prototype to move its cut-off below the output's half rate.
        const int64_t stretched = M * n / L;
        tapsPerPhase = (stretched + L - 1) / L;
        gain = gain * double(n) / double(stretched);
        n = stretched;
    }
    _tapCount = int((tapsPerPhase + 7) / 8 * 8);
    const int64_t bankSize = int64_t(_tapCount) * L;
    if (bankSize > MAX_BANK_COEFFICIENTS) {
        return;
    }
    float* resampled = allocateFloats(bankSize);
    const int64_t length = prototype.length;
    const int64_t increment = (length << 32) / n;
    const int64_t start = n < length ? increment / 2 : 0;
    auto p = [&](int64_t i) { return (i >= 0 && i < length) ? double(prototype.coefficients[i]) : 0.0; };
    for (int64_t k = 0; k < n; ++k) {
        const int64_t at = start + k * increment;
        const int64_t i = at >> 32;
        const double t = double(uint32_t(at)) / 4294967296.0;
        const double pm1 = p(i - 1), p0 = p(i), p1 = p(i + 1), p2 = p(i + 2);
        const double c0 = p0;
        const double c1 = p1 - p0 / 2 - pm1 / 3 - p2 / 6;
        const double c2 = (pm1 + p1) / 2 - p0;
        const double c3 = (p2 - pm1) / 6 + (p0 - p1) / 2;
        resampled[k] = float(gain * (c0 + (c1 + (c2 + c3 * t) * t) * t));
    }

    const int rows = _step ? int(L) + 1 : int(L);
    _coefficients = allocateFloats(int64_t(rows) * _tapCount);
    for (int r = 0; r < int(L); ++r) {
        const int64_t column = _step ? r : (int64_t(r) * M) % L;
        float* row = _coefficients + int64_t(r) * _tapCount;
        for (int k = 0; k < _tapCount; ++k) {
            row[k] = resampled[column + int64_t(_tapCount - 1 - k) * L];
        }
    }
    if (_step) {
        float* guard = _coefficients + L * _tapCount;
        guard[0] = 0.0f;
        for (int k = 1; k < _tapCount; ++k) {
            guard[k] = _coefficients[k - 1];
        }
    } else {
        _phaseSteps = new int32_t[L];
        for (int64_t r = 0; r < L; ++r) {
            _phaseSteps[r] = int32_t((r + 1) * M / L - r * M / L);
        }
    }
    std::free(resampled);
}

int AudioResampler::outputFramesFor(int inputFrames) const {
    if (!_coefficients || inputFrames <= 0) {
        return 0;
    }
    if (_step) {
        return int(((int64_t(inputFrames) << 32) + _step - 1) / _step);
    }
    return int((int64_t(inputFrames) * _upFactor + _downFactor - 1) / _downFactor);
}

int AudioResampler::inputFramesFor(int outputFrames) const {
    if (!_coefficients || outputFrames <= 0) {
        return 0;
    }
    if (_step) {
        return int((int64_t(outputFrames) * _step + (int64_t(1) << 32) - 1) >> 32);
    }
    return int((int64_t(outputFrames) * _downFactor + _upFactor - 1) / _upFactor);
}

int AudioResampler::filterBlock(int frames) {
    resampler::FilterState state{_coefficients, _phaseSteps, _tapCount, _upFactor, _step, _position, _phaseIndex};
    const int H = _historyLength;
    const int k = std::min(frames, H);
    for (int c = 0; c < _channelCount; ++c) {
        std::memcpy(_history[c] + H, _inputBlock[c], size_t(k) * sizeof(float));
    }
    int made = _kernel(state, _history, _outputBlock, k, 0);
    if (frames > k) {
        state.position -= int64_t(k) << 32;
        made += _kernel(state, _inputBlock, _outputBlock, frames - k, made);
        state.position -= int64_t(frames - k) << 32;
        for (int c = 0; c < _channelCount; ++c) {
            std::memcpy(_history[c], _inputBlock[c] + frames - H, size_t(H) * sizeof(float));
        }
    } else {
        state.position -= int64_t(k) << 32;
        for (int c = 0; c < _channelCount; ++c) {
            std::memmove(_history[c], _history[c] + k, size_t(H) * sizeof(float));
        }
    }
    _position = state.position;
    _phaseIndex = state.phaseIndex;
    return made;
}

template <typename Sample, typename Store>
int AudioResampler::convertBlocks(const Sample* input, int inputFrames, Store store) {
    if (!_kernel || inputFrames <= 0) {
        return 0;
    }
    int produced = 0;
    for (int done = 0; done < inputFrames;) {
        const int frames = std::min(_blockFrames, inputFrames - done);
        const Sample* in = input + int64_t(done) * _channelCount;
        for (int c = 0; c < _channelCount; ++c) {
            float* block = _inputBlock[c];
            for (int i = 0; i < frames; ++i) {
                if constexpr (sizeof(Sample) == 2) {
                    block[i] = float(in[i * _channelCount + c]) * (1.0f / 32768.0f);
                } else {
                    block[i] = in[i * _channelCount + c];
                }
            }
        }
        const int made = filterBlock(frames);
        store(produced, made);
        produced += made;
        done += frames;
    }
    return produced;
}

int AudioResampler::convert(const int16_t* input, int16_t* output, int inputFrames) {
    LaneDither& dither = converterDither();
    return convertBlocks(input, inputFrames, [&](int at, int made) {
        int16_t* out = output + int64_t(at) * _channelCount;
        dither.forFrames(made, [&](int i, float d) {
            for (int c = 0; c < _channelCount; ++c) {
                out[i * _channelCount + c] = floatToInt16(_outputBlock[c][i] * 32768.0f + d);
            }
        });
    });
}

int AudioResampler::convert(const float* input, float* output, int inputFrames) {
    return convertBlocks(input, inputFrames, [&](int at, int made) {
        float* out = output + int64_t(at) * _channelCount;
        for (int i = 0; i < made; ++i) {
            for (int c = 0; c < _channelCount; ++c) {
                out[i * _channelCount + c] = _outputBlock[c][i];
            }
        }
    });
}
