#pragma once

// Bucket hashes of in-memory caches: FNV-1a over a value's bytes, folded with the common
// hash-combine step (its 32-bit golden-ratio constant, in 64-bit arithmetic).

#include <cstdint>
#include <cstring>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

inline uint64_t fnv1a64(const void* bytes, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto* data = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// -0.0 hashes as +0.0; a NaN keeps its bits.
inline uint64_t hashValue(float value) {
    if (value == 0.0f) {
        value = 0.0f;
    }
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    return fnv1a64(bytes, 4);
}

inline uint64_t hashValue(int32_t value) {
    const auto bits = uint32_t(value);
    const uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    return fnv1a64(bytes, 4);
}

inline uint64_t hashValue(uint32_t value) {
    return hashValue(int32_t(value));
}

inline void hashCombineOne(uint64_t& seed, uint64_t hash) {
    seed ^= hash + 0x9e3779b9ull + (seed << 6) + (seed >> 2);
}

inline uint64_t hashValue(const glm::vec3& value);
inline uint64_t hashValue(const glm::quat& value);

template <class... Values>
void hashCombine(uint64_t& seed, const Values&... values) {
    (hashCombineOne(seed, hashValue(values)), ...);
}

inline uint64_t hashValue(const glm::vec3& value) {
    uint64_t seed = 0;
    hashCombine(seed, value.x, value.y, value.z);
    return seed;
}

inline uint64_t hashValue(const glm::quat& value) {
    uint64_t seed = 0;
    hashCombine(seed, value.x, value.y, value.z, value.w);
    return seed;
}
