#pragma once

#include <cstdint>

const float PI = 3.14159265358979f;
const float TWO_PI = 2.0f * PI;
const float PI_TIMES_TWO = TWO_PI;
const float PI_OVER_TWO = 0.5f * PI;
const float PI_OVER_FOUR = 0.25f * PI;
const float RADIANS_PER_DEGREE = PI / 180.0f;
const float DEGREES_PER_RADIAN = 180.0f / PI;
const float SQUARE_ROOT_OF_2 = 1.414213562373095f;
const float SQUARE_ROOT_OF_3 = 1.732050807568877f;
const float ONE_OVER_SQUARE_ROOT_OF_2 = 1.0f / SQUARE_ROOT_OF_2;

// The tolerance the geometry code uses for "close enough to zero".
const float EPSILON = 0.000001f;
// Float precision at 1.0.
const float FLOAT_EPSILON = 1.1920929e-7f;

const float METERS_PER_DECIMETER = 0.1f;
const float METERS_PER_CENTIMETER = 0.01f;
const float METERS_PER_MILLIMETER = 0.001f;

const int BITS_IN_BYTE = 8;
const int BYTES_PER_KILOBYTE = 1000;
const int BYTES_PER_KILOBIT = BYTES_PER_KILOBYTE / BITS_IN_BYTE;
const int KILO_PER_MEGA = 1000;

const uint64_t NSECS_PER_USEC = 1000;
const uint64_t NSECS_PER_MSEC = 1000000;
const uint64_t USECS_PER_MSEC = 1000;
const uint64_t MSECS_PER_SECOND = 1000;
const uint64_t USECS_PER_SECOND = USECS_PER_MSEC * MSECS_PER_SECOND;
const uint64_t NSECS_PER_SECOND = NSECS_PER_MSEC * MSECS_PER_SECOND;
const uint64_t SECS_PER_MINUTE = 60;
const uint64_t MINS_PER_HOUR = 60;
const uint64_t SECS_PER_HOUR = SECS_PER_MINUTE * MINS_PER_HOUR;
