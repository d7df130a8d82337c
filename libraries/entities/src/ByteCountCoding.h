#pragma once

// The self-delimiting unsigned integers of entity messages and records: a unary byte count (one
// bits ended by a zero bit) followed by the value's bits, least significant first, with bits
// filling each byte from its most significant bit down. A value of bit length b takes b / 7 + 1
// bytes, and every value has exactly one encoding.

#include <cstdint>
#include <type_traits>

#include <QtCore/QByteArray>

template <typename T>
class ByteCountCoded {
    static_assert(std::is_same<T, uint32_t>::value || std::is_same<T, uint64_t>::value,
                  "byte-count coding is of 32- and 64-bit unsigned values");

public:
    static constexpr int MAX_BYTES = int(sizeof(T) * 8) / 7 + 1;

    // Bytes that encode() writes for the value.
    static int encodedLength(T value) {
        const int bitLength = value ? int(sizeof(T) * 8) - leadingZeros(value) : 0;
        return bitLength / 7 + 1;
    }

    // Writes the encoding to out, which has room for MAX_BYTES; returns the bytes written.
    static int encode(T value, unsigned char* out) {
        const int bytes = encodedLength(value);
        // The whole field as one big-endian bit string of at most 80 bits: the prefix, then the
        // value reversed, so its least significant bit comes first.
        uint64_t high = 0; // the first 64 bits
        uint64_t low = 0;  // bits 64 to 79, in the top of the word
        auto setBit = [&](int k) {
            if (k < 64) {
                high |= uint64_t(1) << (63 - k);
            } else {
                low |= uint64_t(1) << (63 - (k - 64));
            }
        };
        for (int k = 0; k < bytes - 1; ++k) {
            setBit(k);
        }
        for (int i = 0; value; ++i, value >>= 1) {
            if (value & 1) {
                setBit(bytes + i);
            }
        }
        for (int i = 0; i < bytes; ++i) {
            out[i] = (unsigned char)(i < 8 ? high >> (56 - 8 * i) : low >> (56 - 8 * (i - 8)));
        }
        return bytes;
    }

    static QByteArray encode(T value) {
        unsigned char buffer[MAX_BYTES];
        return QByteArray((const char*)buffer, encode(value, buffer));
    }

    // Reads one value from at most `available` bytes: returns the bytes consumed, or -1 when the
    // bytes end before the field does. Bits beyond the width of T are ignored.
    static int decode(const unsigned char* data, int available, T& value) {
        if (!data || available <= 0) {
            return -1;
        }
        int bytes = 1;
        int bit = 0;
        const int bits = available * 8;
        while (bit < bits && (data[bit / 8] & (0x80 >> (bit % 8)))) {
            ++bytes;
            ++bit;
        }
        if (bit == bits || bytes > available) {
            return -1;
        }
        T result = 0;
        const int lastBit = bytes * 8 - 1;
        const int width = int(sizeof(T) * 8);
        for (int k = bytes; k <= lastBit && k - bytes < width; ++k) {
            if (data[k / 8] & (0x80 >> (k % 8))) {
                result |= T(1) << (k - bytes);
            }
        }
        value = result;
        return bytes;
    }

private:
    static int leadingZeros(T value) {
        return sizeof(T) == 8 ? __builtin_clzll(uint64_t(value)) : __builtin_clz(uint32_t(value));
    }
};
