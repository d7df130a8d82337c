#pragma once

// One byte for a linear gain, shared by injector packets and the node list's gain messages: about
// two steps per decibel, 195 at unity, 0 for silence, 255 near +30 dB.

#include <cstdint>

uint8_t packGainToByte(float gain);
