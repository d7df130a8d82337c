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
        // The field as one big-endian bit string in the top of 128 bits: bytes - 1 one bits, a zero
        // bit, then the value with its least significant bit first, which is the value reversed.
        const unsigned __int128 prefix = ~(~(unsigned __int128)0 >> (bytes - 1));
        const unsigned __int128 field = prefix | ((unsigned __int128)reverseBits(uint64_t(value)) << (64 - bytes));
        for (int i = 0; i < bytes; ++i) {
            out[i] = (unsigned char)(field >> (120 - 8 * i));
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
        // The prefix: one bits up to the first zero bit, whole 0xff bytes first.
        int bytes = 1;
        int index = 0;
        while (index < available && data[index] == 0xff) {
            bytes += 8;
            ++index;
        }
        if (index == available) {
            return -1;
        }
        bytes += __builtin_clz(~(uint32_t(data[index]) << 24));
        if (bytes > available) {
            return -1;
        }
        if (bytes > 64) {
            // A prefix this long puts the value's low 64 bits past the first 16 bytes.
            T result = 0;
            for (int i = 0; i < int(sizeof(T) * 8) && i < 7 * bytes; ++i) {
                const int k = bytes + i;
                if (data[k / 8] & (0x80 >> (k % 8))) {
                    result |= T(1) << i;
                }
            }
            value = result;
            return bytes;
        }
        // Up to 64 bytes, the value's low 64 bits lie in the first 16.
        unsigned __int128 field = 0;
        for (int i = 0; i < bytes && i < 16; ++i) {
            field |= (unsigned __int128)data[i] << (120 - 8 * i);
        }
        value = T(reverseBits(uint64_t(field >> (64 - bytes))));
        return bytes;
    }

private:
    static uint64_t reverseBits(uint64_t value) {
        value = ((value >> 1) & 0x5555555555555555ull) | ((value & 0x5555555555555555ull) << 1);
        value = ((value >> 2) & 0x3333333333333333ull) | ((value & 0x3333333333333333ull) << 2);
        value = ((value >> 4) & 0x0f0f0f0f0f0f0f0full) | ((value & 0x0f0f0f0f0f0f0f0full) << 4);
        return __builtin_bswap64(value);
    }
    static int leadingZeros(T value) {
        return sizeof(T) == 8 ? __builtin_clzll(uint64_t(value)) : __builtin_clz(uint32_t(value));
    }
};
