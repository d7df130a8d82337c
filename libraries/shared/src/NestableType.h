#pragma once

#include <cstdint>

// The kind of a nested object, fixed when it is made.
enum class NestableType : int32_t {
    Entity = 0,
    Avatar = 1,
};
