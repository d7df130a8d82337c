#pragma once

// The audio client's small sample operations: levels, clipping, channel conversion, the manual gate's
// level scale, the output gain ramp and the local sources' direction and distance gain.

#include <cstdint>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

class AudioResampler;

// Sum of absolute values / count; 0 for no samples.
float meanAbsoluteLevel(const int16_t* samples, int count);

// Three consecutive samples above 32392 in magnitude; stereo input counts each channel's run apart.
bool detectClipping(const int16_t* samples, int count, bool stereo);

// Stereo to mono (each side halved, then added) and mono to stereo (each sample twice); false for any
// other pair, which converts nothing.
bool convertChannels(const int16_t* source, int16_t* destination, int sourceSamples, int sourceChannels,
                     int destinationChannels);

// Channel conversion and resampling in one step; returns destination samples. Never writes more than
// `destinationCapacity` samples: the excess is logged and dropped.
int convertAndResample(AudioResampler* resampler, const int16_t* source, int16_t* destination, int sourceSamples,
                       int destinationCapacity, int sourceChannels, int destinationChannels);

// The manual gate's 0..1 level of a smoothed loudness: (dB + 48) / 42 with a polynomial log2.
float manualGateLevel(float smoothedLoudness);

// The output gain ramp: frame `frame` of `frames` fades from `from` to `to` along 3s^2 - 2s^3.
float outputGainAt(float from, float to, int frame, int frames);

// Radians of a listener-relative position: 0 straight ahead (-z), positive to the right, pi behind.
float sourceAzimuth(const glm::vec3& relative, const glm::quat& listenerOrientation);

// The gain of a positioned local source at `distance` metres, capped at 16.
float distanceGain(float gain, float distance);

// Writes a stereo block to a device of `deviceChannels`: mono averages, more than two pads with silence.
void mapStereoToDevice(const int16_t* stereo, int16_t* device, int frames, int deviceChannels);
