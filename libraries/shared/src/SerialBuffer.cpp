// The byte buffer of the binary key-value serialiser: growth and a debug dump.

#include "SerialBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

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
    if (buffer.length == 0) {
        return debug;
    }

    // The lines are laid out as if each column were streamed on its own (blanks between items
    // when the stream inserts them), but go out in chunks of many lines: four stream items a line,
    // or one text of the whole dump, made a large dump several times slower than a hex-dump tool.
    static constexpr int BYTES_PER_LINE = 16;
    static constexpr int LINES_PER_CHUNK = 256;
    static constexpr char HEX_DIGITS[] = "0123456789abcdef";
    QDebugStateSaver saver(debug);
    const bool spaced = debug.autoInsertSpaces();
    debug.noquote().nospace();
    const int lineSize = 4 * BYTES_PER_LINE + 3 + (spaced ? 4 : 0);
    std::vector<char> chunk(size_t(LINES_PER_CHUNK * lineSize));
    char* out = chunk.data();
    auto put = [&out](char c) { *out++ = c; };
    for (uint64_t first = 0; first < buffer.length; first += BYTES_PER_LINE) {
        const int count = int(std::min<uint64_t>(BYTES_PER_LINE, buffer.length - first));
        char* hex = out + BYTES_PER_LINE + 2 + (spaced ? 2 : 0);
        memset(out, ' ', size_t(lineSize));
        for (int i = 0; i < count; ++i) {
            const uint8_t byte = buffer.data[first + uint64_t(i)];
            out[i] = isAsciiAlphanumeric(byte) ? char(byte) : '.';
            hex[3 * i] = HEX_DIGITS[byte >> 4];
            hex[3 * i + 1] = HEX_DIGITS[byte & 0xf];
        }
        out = hex + 3 * BYTES_PER_LINE + (spaced ? 1 : 0);
        put('\n');
        if (spaced) {
            put(' ');
        }
        const bool last = first + BYTES_PER_LINE >= buffer.length;
        if (last || out == chunk.data() + chunk.size()) {
            // The saver puts back the blank that ends the last line when the stream inserts them.
            const int size = int(out - chunk.data()) - (last && spaced ? 1 : 0);
            debug << QLatin1String(chunk.data(), size);
            out = chunk.data();
        }
    }
    return debug;
}
