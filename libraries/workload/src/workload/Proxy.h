#pragma once

// One workload proxy as the debug renderer uploads it: a sphere and the current and previous region.

#include <cstdint>
#include <vector>

#include <glm/vec4.hpp>

namespace workload {

using Sphere = glm::vec4;

namespace Region {
constexpr uint8_t R1 = 0;
constexpr uint8_t R2 = 1;
constexpr uint8_t R3 = 2;
constexpr uint8_t OUTSIDE = 3;
constexpr uint8_t UNCLASSIFIED = 4;
constexpr uint8_t FREE = 5;
constexpr uint8_t NUM_VIEW_REGIONS = 3;
} // namespace Region

struct Proxy {
    Sphere sphere{0.0f};
    uint8_t region{Region::FREE};
    uint8_t prevRegion{Region::FREE};
    // Always zero, so an uploaded record never carries stale memory.
    uint8_t reserved[14]{};

    using Vector = std::vector<Proxy>;
};
static_assert(sizeof(Proxy) == 32, "the proxy record is uploaded as two float quadruples");

} // namespace workload
