#pragma once

// The byte buffer of the binary key-value serialiser: growth and a debug dump.

#include <cstdint>

class QDebug;

// A plain record the serialiser reads and writes through. A growable buffer owns `data`
// (allocated with new[]; growth frees the old array), a fixed-size one only points at it.
struct SerialBuffer {
    uint8_t* data{nullptr};
    bool fixedSize{false};
    bool failed{false};
    uint64_t length{0};
    uint64_t position{0};
    uint64_t lastReadSize{0};
    uint64_t lastWriteSize{0};

    // Doubles the length until it holds `required` bytes and moves the bytes written so far.
    // A zero length, a doubling that would wrap, or a failed allocation leaves the buffer as it
    // was and sets `failed`, so the write that asked fails instead of looping or overrunning.
    void grow(uint64_t required);
};

QDebug operator<<(QDebug debug, const SerialBuffer& buffer);
