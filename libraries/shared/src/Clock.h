#pragma once

// The common clock: every timestamp on the wire and in entities is microseconds since 1970 plus
// the process's clock offset.

#include <cstdint>

#include <QtCore/QString>

std::uint64_t microsecondsSinceEpoch();
// Skews the common clock; set once at start, before other threads exist.
void setMicrosecondClockOffset(std::int64_t offset);
// Microseconds of the monotonic clock, which stands still while the machine sleeps: for ages and
// timeouts that a clock step must not disturb.
std::uint64_t monotonicMicroseconds();
// Seconds since the first call of this function, with millisecond resolution.
float secondsSinceStart();
// Returns after at least the given time; sleeps only while more than about a millisecond remains.
void sleepMicroseconds(int microseconds);

QString formatUsecTime(std::uint64_t usecs);
QString formatUsecTimeSigned(std::int64_t usecs);
QString formatSecondsElapsed(float seconds);
