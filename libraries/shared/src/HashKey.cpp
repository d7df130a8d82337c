#include "HashKey.h"

#include <cmath>
#include <limits>

namespace hash_key_detail {

// The 64 largest primes below 2^22, descending.
constexpr uint64_t PRIMES[64] = {
    0x3ffffdULL, 0x3fffefULL, 0x3fffe5ULL, 0x3fffdfULL, 0x3fffc7ULL, 0x3fffa9ULL, 0x3fff97ULL, 0x3fff8fULL,
    0x3fff8bULL, 0x3fff85ULL, 0x3fff7dULL, 0x3fff77ULL, 0x3fff5fULL, 0x3fff59ULL, 0x3fff53ULL, 0x3fff3bULL,
    0x3fff37ULL, 0x3ffee7ULL, 0x3ffedbULL, 0x3ffed7ULL, 0x3ffeb9ULL, 0x3ffeb3ULL, 0x3ffeabULL, 0x3ffea5ULL,
    0x3ffe93ULL, 0x3ffe89ULL, 0x3ffe75ULL, 0x3ffe4dULL, 0x3ffe0fULL, 0x3ffe0bULL, 0x3ffe09ULL, 0x3ffdfdULL,
    0x3ffddfULL, 0x3ffdd9ULL, 0x3ffdcfULL, 0x3ffda5ULL, 0x3ffd7fULL, 0x3ffd61ULL, 0x3ffd25ULL, 0x3ffd21ULL,
    0x3ffd0fULL, 0x3ffd0dULL, 0x3ffcfbULL, 0x3ffce9ULL, 0x3ffce3ULL, 0x3ffcb3ULL, 0x3ffca7ULL, 0x3ffca3ULL,
    0x3ffc89ULL, 0x3ffc83ULL, 0x3ffc71ULL, 0x3ffc6dULL, 0x3ffc65ULL, 0x3ffc61ULL, 0x3ffc59ULL, 0x3ffc4fULL,
    0x3ffc49ULL, 0x3ffc2fULL, 0x3ffc1dULL, 0x3ffc17ULL, 0x3ffc11ULL, 0x3ffbffULL, 0x3ffbf5ULL, 0x3ffbefULL,
};

} // namespace hash_key_detail

int64_t HashKey::quantise(float value) {
    const float scaled = value * QUANTUM_SCALE;
    // Out-of-range and NaN values take the processor's "integer indefinite" value, so that the key
    // stays defined and the same on every build.
    if (!(scaled > -9223372036854775808.0f && scaled < 9223372036854775808.0f)) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(scaled);
}

uint64_t HashKey::mix(uint64_t value) {
    ++_count;
    const uint64_t prime = hash_key_detail::PRIMES[_count % 64];
    uint64_t h = value * prime * 0x265010ff955b1283ULL;
    h = (h ^ (h >> 16)) + 0x5e03bb8991dfc4c1ULL;
    h = (h ^ (h << 16)) * 0x4cf4f9c16dccb56bULL;
    return h ^ (h >> 16);
}

void HashKey::addInteger(uint64_t value) {
    _hash += mix(value);
}

void HashKey::addFloat(float value) {
    addInteger(static_cast<uint64_t>(quantise(value)));
}

void HashKey::addVec3(const glm::vec3& value) {
    const uint64_t mx = mix(static_cast<uint64_t>(quantise(value.x)));
    const uint64_t my = mix(static_cast<uint64_t>(quantise(value.y)));
    const uint64_t mz = mix(static_cast<uint64_t>(quantise(value.z)));
    _hash = ((_hash + mx) * my) ^ mz;
}
