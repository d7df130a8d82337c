#pragma once

// Fade and easing curves shared by the entity renderers and the own avatar.

#include <cstdint>

// How far a fade that began at startTime (microseconds since 1970) has come: 0 to 1 over half a
// second. A start in the future counts as long past.
float fadeInRatio(std::uint64_t startTime);
float fadeInRatio(std::uint64_t startTime, std::uint64_t now);

float easeInOutQuad(float x);
