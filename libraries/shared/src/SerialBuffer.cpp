// The byte buffer of the binary key-value serialiser: growth and a debug dump.

#include "SerialBuffer.h"

#include <algorithm>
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

    // The lines are laid out as if each column were streamed on its own (blanks between items
    // when the stream inserts them), but built in one piece: four stream items a line made a
    // large dump several times slower than a hex-dump tool.
    static constexpr int BYTES_PER_LINE = 16;
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    const QByteArray blank = debug.autoInsertSpaces() ? QByteArray(" ") : QByteArray();
    const uint64_t lineCount = (buffer.length + BYTES_PER_LINE - 1) / BYTES_PER_LINE;
    const int lineSize = BYTES_PER_LINE * 4 + 3 + 4 * blank.size();
    if (lineCount == 0) {
        return debug;
    }
    if (lineCount > uint64_t(std::numeric_limits<int>::max() / lineSize)) {
        return debug << "(too large to dump)";
    }
    QByteArray text;
    text.reserve(int(lineCount) * lineSize);
    char characters[BYTES_PER_LINE];
    char hex[3 * BYTES_PER_LINE];
    for (uint64_t line = 0; line < lineCount; ++line) {
        const uint64_t first = line * BYTES_PER_LINE;
        const int count = int(std::min<uint64_t>(BYTES_PER_LINE, buffer.length - first));
        memset(characters, ' ', sizeof(characters));
        memset(hex, ' ', sizeof(hex));
        for (int i = 0; i < count; ++i) {
            const uint8_t byte = buffer.data[first + uint64_t(i)];
            characters[i] = isAsciiAlphanumeric(byte) ? char(byte) : '.';
            hex[3 * i] = HEX_DIGITS[byte >> 4];
            hex[3 * i + 1] = HEX_DIGITS[byte & 0xf];
        }
        text.append(characters, BYTES_PER_LINE).append(blank).append("  ").append(blank);
        text.append(hex, sizeof(hex)).append(blank).append('\n').append(blank);
    }
    const bool spaced = debug.autoInsertSpaces();
    debug.nospace() << text.constData();
    debug.setAutoInsertSpaces(spaced);
    return debug;
}
