// The byte buffer of the binary key-value serialiser: growth and a debug dump.

#include "SerialBuffer.h"

#include <cstring>
#include <limits>
#include <new>

#include <QtCore/QByteArray>
#include <QtCore/QDebug>

void SerialBuffer::grow(uint64_t required) {
    uint64_t newLength = length;
    while (newLength < required) {
        if (newLength == 0 || newLength > std::numeric_limits<uint64_t>::max() / 2) {
            failed = true;
            return;
        }
        newLength *= 2;
    }
    if (newLength > std::numeric_limits<size_t>::max() || position > length) {
        failed = true;
        return;
    }
    auto* grown = new (std::nothrow) uint8_t[size_t(newLength)];
    if (!grown) {
        failed = true;
        return;
    }
    if (position > 0) {
        memcpy(grown, data, size_t(position));
    }
    delete[] data;
    data = grown;
    length = newLength;
}

static bool isAsciiAlphanumeric(uint8_t byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
}

QDebug operator<<(QDebug debug, const SerialBuffer& buffer) {
    debug << "{ length = " << buffer.length << "; pos = " << buffer.position << "}"
          << "\n";

    static constexpr int BYTES_PER_LINE = 16;
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    QByteArray characters;
    QByteArray hex;
    for (uint64_t i = 0; i < buffer.length; ++i) {
        const uint8_t byte = buffer.data[i];
        characters.append(isAsciiAlphanumeric(byte) ? char(byte) : '.');
        hex.append(HEX_DIGITS[byte >> 4]).append(HEX_DIGITS[byte & 0xf]).append(' ');
        const bool last = i + 1 == buffer.length;
        if (characters.size() == BYTES_PER_LINE || last) {
            const int missing = BYTES_PER_LINE - characters.size();
            characters.append(QByteArray(missing, ' '));
            hex.append(QByteArray(3 * missing, ' '));
            debug << characters.constData() << "  " << hex.constData() << "\n";
            characters.clear();
            hex.clear();
        }
    }
    return debug;
}
