#include "AudioClientDsp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <glm/geometric.hpp>

#include <AudioResampler.h>

#include "AudioClientLogging.h"

namespace {
constexpr int CLIPPING_MAGNITUDE = 32392;
constexpr int CLIPPING_RUN = 3;
} // namespace

float meanAbsoluteLevel(const int16_t* samples, int count) {
    if (count <= 0) {
        return 0.0f;
    }
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        sum += std::abs(int(samples[i]));
    }
    return float(sum / count);
}

bool detectClipping(const int16_t* samples, int count, bool stereo) {
    int runs[2] = {0, 0};
    for (int i = 0; i < count; ++i) {
        int& run = runs[stereo ? i % 2 : 0];
        if (std::abs(int(samples[i])) > CLIPPING_MAGNITUDE) {
            if (++run >= CLIPPING_RUN) {
                return true;
            }
        } else {
            run = 0;
        }
    }
    return false;
}

bool convertChannels(const int16_t* source, int16_t* destination, int sourceSamples, int sourceChannels,
                     int destinationChannels) {
    if (sourceChannels == 2 && destinationChannels == 1) {
        for (int i = 0; i + 1 < sourceSamples; i += 2) {
            destination[i / 2] = int16_t(source[i] / 2 + source[i + 1] / 2);
        }
        return true;
    }
    if (sourceChannels == 1 && destinationChannels == 2) {
        for (int i = 0; i < sourceSamples; ++i) {
            destination[2 * i] = destination[2 * i + 1] = source[i];
        }
        return true;
    }
    return false;
}

int convertAndResample(AudioResampler* resampler, const int16_t* source, int16_t* destination, int sourceSamples,
                       int destinationCapacity, int sourceChannels, int destinationChannels) {
    const int frames = sourceSamples > 0 && sourceChannels > 0 ? sourceSamples / sourceChannels : 0;
    if (frames == 0 || destinationChannels <= 0) {
        return 0;
    }
    // Converted into a scratch block first, so an oversized result never runs past the caller's buffer.
    const int capacityFrames = destinationCapacity / destinationChannels;
    int outFrames = frames;
    std::vector<int16_t> converted;
    const int16_t* input = source;
    if (sourceChannels != destinationChannels) {
        converted.resize(size_t(frames) * size_t(destinationChannels));
        if (!convertChannels(source, converted.data(), sourceSamples, sourceChannels, destinationChannels)) {
            return 0;
        }
        input = converted.data();
    }
    std::vector<int16_t> resampled;
    if (resampler) {
        resampled.resize(size_t(resampler->outputFramesFor(frames) + 1) * size_t(destinationChannels));
        outFrames = resampler->convert(input, resampled.data(), frames);
        input = resampled.data();
    }
    const int produced = outFrames * destinationChannels;
    if (produced > destinationCapacity) {
        qCWarning(audioclient) << "Resampler overflow! numDestinationSamples =" << produced
                               << "but maxDestinationSamples =" << destinationCapacity;
        outFrames = capacityFrames;
    }
    std::memcpy(destination, input, size_t(outFrames) * size_t(destinationChannels) * sizeof(int16_t));
    return outFrames * destinationChannels;
}

float manualGateLevel(float smoothedLoudness) {
    const float x = smoothedLoudness / 32768.0f;
    if (!(x > 0.0f)) {
        return 0.0f;
    }
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    const int exponent = int((bits >> 23) & 0xff) - 127;
    const uint32_t mantissaBits = (bits & 0x7fffff) | 0x3f800000;
    float mantissa;
    std::memcpy(&mantissa, &mantissaBits, 4);
    const float m = mantissa - 1.0f;
    const float log2 = float(exponent) + (((0.321189f - 0.08213072f * m) * m - 0.677784f) * m + 1.4387257f) * m;
    const float dB = 6.0206f * log2;
    return std::clamp((dB + 48.0f) / 42.0f, 0.0f, 1.0f);
}

float outputGainAt(float from, float to, int frame, int frames) {
    const float s = frames > 0 ? float(frame) / float(frames) : 0.0f;
    return from + (to - from) * (3.0f * s * s - 2.0f * s * s * s);
}

float sourceAzimuth(const glm::vec3& relative, const glm::quat& listenerOrientation) {
    glm::vec3 r = glm::inverse(listenerOrientation) * relative;
    r.y = 0.0f;
    const float lengthSquared = glm::dot(r, r);
    if (lengthSquared <= 1e-30f) {
        return 0.0f;
    }
    const glm::vec3 d = r / std::sqrt(lengthSquared);
    const float t = std::clamp(-d.z, -1.0f, 1.0f);
    const float u = std::fabs(t);
    float a = (((0.07620213f - 0.019843923f * u) * u - 0.21294098f) * u + 1.5707964f) * std::sqrt(1.0f - u);
    if (t < 0.0f) {
        a = 3.1415927f - a;
    }
    return d.x < 0.0f ? -a : a;
}

float distanceGain(float gain, float distance) {
    distance = std::max(distance, 0.000001f);
    return std::min(gain / (0.5f * std::max(distance, 0.125f)), 16.0f);
}

void mapStereoToDevice(const int16_t* stereo, int16_t* device, int frames, int deviceChannels) {
    if (deviceChannels == 2) {
        std::memmove(device, stereo, size_t(frames) * 2 * sizeof(int16_t));
        return;
    }
    for (int i = 0; i < frames; ++i) {
        const int16_t left = stereo[2 * i];
        const int16_t right = stereo[2 * i + 1];
        if (deviceChannels == 1) {
            device[i] = int16_t((int(left) + int(right)) / 2);
            continue;
        }
        int16_t* out = device + size_t(i) * size_t(deviceChannels);
        out[0] = left;
        out[1] = right;
        std::fill(out + 2, out + deviceChannels, int16_t(0));
    }
}
