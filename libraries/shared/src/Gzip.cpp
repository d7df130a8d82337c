#include "Gzip.h"

#include <algorithm>
#include <limits>

#include <QtCore/QByteArray>

#include <zlib.h>

namespace gzip_detail {

// Window bits 15 plus 16: a gzip wrapper around a 32 KiB window, and on inflate gzip only.
constexpr int GZIP_WINDOW_BITS = 15 + 16;
constexpr int DEFAULT_MEMORY_LEVEL = 8;
// A QByteArray cannot hold more than this (its block, header included, must fit in an int).
constexpr qint64 MAX_BYTE_ARRAY_SIZE = std::numeric_limits<int>::max() - 4096;
constexpr qint64 MIN_INFLATE_CAPACITY = 16 * 1024;
// Deflate never shrinks data by more than about 1032:1, so a size hint above that is a lie.
constexpr qint64 MAX_DEFLATE_RATIO = 1032;

// The uncompressed size a single-member stream claims in its trailer, for a first allocation that
// usually fits exactly. Only a hint: the trailer may belong to a later member or be forged.
qint64 trailerSizeHint(const QByteArray& source) {
    if (source.size() < 18) {
        return 0;
    }
    const auto* tail = reinterpret_cast<const uchar*>(source.constData()) + source.size() - 4;
    return qint64(tail[0]) | (qint64(tail[1]) << 8) | (qint64(tail[2]) << 16) | (qint64(tail[3]) << 24);
}

// Gives bytes `size` bytes of room without moving what it held: its own block when that is big
// enough (an array reused call after call keeps it), else one fresh block of exactly that size.
// Growing an empty array instead would allocate a byte first and then move to a new block.
void makeRoom(QByteArray& bytes, qint64 size) {
    if (!bytes.isDetached() || bytes.capacity() < size) {
        bytes = QByteArray();
    }
    bytes.resize(int(size));
}

// Cuts the output block down to what was written, giving back a large unused tail.
void trimTo(QByteArray& bytes, qint64 size) {
    bytes.resize(int(size));
    if (bytes.capacity() - bytes.size() > bytes.size() / 4 + 4096) {
        bytes.squeeze();
    }
}

} // namespace gzip_detail

bool gzip(QByteArray source, QByteArray& destination, int compressionLevel) {
    if (source.isEmpty()) {
        destination.clear();
        return true;
    }
    const int level = compressionLevel >= 10 ? 9 : (compressionLevel < 0 ? Z_DEFAULT_COMPRESSION : compressionLevel);

    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, gzip_detail::GZIP_WINDOW_BITS, gzip_detail::DEFAULT_MEMORY_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        destination.clear();
        return false;
    }

    // One output block sized by zlib's own bound: the whole stream is written in a single pass,
    // with no intermediate window and no regrowth.
    const qint64 bound =
        std::min<qint64>(qint64(deflateBound(&stream, uLong(source.size()))), gzip_detail::MAX_BYTE_ARRAY_SIZE);
    gzip_detail::makeRoom(destination, bound);
    // Read through constData: the argument shares the caller's bytes, and data() would copy them all.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(source.constData()));
    stream.avail_in = uInt(source.size());

    int result = Z_OK;
    while (true) {
        if (stream.total_out >= uLong(destination.size())) {
            if (destination.size() >= gzip_detail::MAX_BYTE_ARRAY_SIZE) {
                break;
            }
            const qint64 grown = std::min<qint64>(qint64(destination.size()) * 2, gzip_detail::MAX_BYTE_ARRAY_SIZE);
            destination.resize(int(grown));
        }
        stream.next_out = reinterpret_cast<Bytef*>(destination.data()) + stream.total_out;
        stream.avail_out = uInt(destination.size() - qint64(stream.total_out));
        result = deflate(&stream, Z_FINISH);
        // Only a full block is a reason to go on: anything else is the end or an error.
        if ((result != Z_OK && result != Z_BUF_ERROR) || stream.avail_out > 0) {
            break;
        }
    }
    deflateEnd(&stream);

    gzip_detail::trimTo(destination, qint64(stream.total_out));
    return result == Z_STREAM_END;
}

bool gunzip(QByteArray source, QByteArray& destination, qint64 maxOutputSize) {
    if (source.isEmpty()) {
        destination.clear();
        return true;
    }
    const qint64 limit = std::clamp<qint64>(maxOutputSize, 0, gzip_detail::MAX_BYTE_ARRAY_SIZE - 1);

    z_stream stream{};
    if (inflateInit2(&stream, gzip_detail::GZIP_WINDOW_BITS) != Z_OK) {
        destination.clear();
        return false;
    }

    // One byte of room past the limit tells a stream that ends exactly at it from one that goes on.
    const qint64 hardCapacity = limit + 1;
    const qint64 plausible =
        std::min(gzip_detail::trailerSizeHint(source), qint64(source.size()) * gzip_detail::MAX_DEFLATE_RATIO + 1024);
    qint64 capacity = std::min(std::max(plausible + 1, gzip_detail::MIN_INFLATE_CAPACITY), hardCapacity);
    gzip_detail::makeRoom(destination, capacity);

    // Read through constData: the argument shares the caller's bytes, and data() would copy them all.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(source.constData()));
    stream.avail_in = uInt(source.size());

    int result = Z_OK;
    bool overLimit = false;
    while (true) {
        if (stream.total_out >= uLong(capacity)) {
            if (capacity >= hardCapacity) {
                overLimit = true;
                break;
            }
            capacity = std::min(capacity * 2, hardCapacity);
            destination.resize(int(capacity));
        }
        stream.next_out = reinterpret_cast<Bytef*>(destination.data()) + stream.total_out;
        stream.avail_out = uInt(capacity - qint64(stream.total_out));
        result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END || result == Z_STREAM_ERROR || result == Z_DATA_ERROR || result == Z_MEM_ERROR ||
            result == Z_NEED_DICT) {
            break;
        }
        // Input used up with room to spare: the stream was cut short.
        if (stream.avail_out > 0 && (stream.avail_in == 0 || result == Z_BUF_ERROR)) {
            break;
        }
    }
    const qint64 produced = std::min<qint64>(qint64(stream.total_out), limit);
    overLimit = overLimit || qint64(stream.total_out) > limit;
    inflateEnd(&stream);

    gzip_detail::trimTo(destination, produced);
    return result == Z_STREAM_END && !overLimit;
}
