#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

// Accumulates integers, quantised floats and vectors into a 64-bit key for shape caches.
class HashKey {
public:
    // Floats are quantised to steps of 1 / QUANTUM_SCALE before mixing.
    static constexpr float QUANTUM_SCALE = 250.0f;

    void addInteger(uint64_t value);
    void addFloat(float value);
    void addVec3(const glm::vec3& value);

    uint64_t getHash() const { return _hash; }

    // The float's quantised step as the key mixes it.
    static int64_t quantise(float value);

private:
    uint64_t mix(uint64_t value);

    uint64_t _hash{0};
    uint8_t _count{0};
};
