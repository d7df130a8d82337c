// The bounded packet buffer: typed appends, levels, compression.
#include "OctreePacketData.h"

#include <cstring>

#include <QtCore/QDebug>
#include <QtCore/QtEndian>

#include <GLMHelpers.h>
#include <OctalCode.h>
#include <ScopedTimingWarning.h>

#include "OctreeLogging.h"

namespace {
constexpr int QUAT_BYTES = 8;
} // namespace

OctreePacketData::OctreePacketData(bool enableCompression, int targetSize)
    : _targetSize(std::max(targetSize, 0)), _enableCompression(enableCompression),
      _uncompressedByteArray(_targetSize, Qt::Uninitialized),
      _uncompressed((unsigned char*)_uncompressedByteArray.data()), _bytesAvailable(_targetSize),
      _compressedByteArray(enableCompression ? _targetSize : 0, '\0'),
      _compressed((unsigned char*)_compressedByteArray.data()) {}

const unsigned char* OctreePacketData::getFinalizedData() {
    if (!_enableCompression) {
        return _uncompressed;
    }
    if (_dirty) {
        compressContent();
    }
    return _compressed;
}

int OctreePacketData::getFinalizedSize() {
    if (!_enableCompression) {
        return _bytesInUse;
    }
    if (_dirty) {
        compressContent();
    }
    return _compressedBytes;
}

bool OctreePacketData::compressContent() {
    ScopedTimingWarning timer("OctreePacketData::compressContent()", false);
    _bytesInUseLastCheck = _bytesInUse;
    // Qt's form: the uncompressed length as 4 big-endian bytes, then a zlib stream.
    const QByteArray compressed = qCompress(_uncompressed, _bytesInUse, 9);
    if (compressed.size() < _compressedByteArray.size()) {
        memcpy(_compressed, compressed.constData(), compressed.size());
        _compressedBytes = compressed.size();
        _dirty = false;
        return true;
    }
    qCWarning(octree) << "OctreePacketData::compressContent -- compressedData.size >= " << _compressedByteArray.size();
    return false;
}

void OctreePacketData::loadCompressedContent(const unsigned char* data, int length) {
    _bytesInUse = 0;
    _subTreeAt = 0;
    _bytesReserved = 0;
    _compressedBytes = 0;
    _bytesAvailable = _uncompressedByteArray.size();
    _dirty = false;
    if (!data || length <= 0) {
        return;
    }
    QByteArray content;
    if (_enableCompression) {
        if (length > _compressedByteArray.size()) {
            _compressedByteArray.resize(length);
            _compressed = (unsigned char*)_compressedByteArray.data();
        }
        memcpy(_compressed, data, length);
        _compressedBytes = length;
        // The size header says what inflating would allocate: refuse a size beyond the cap first.
        if (length < 4) {
            qCWarning(octree) << "OctreePacketData::loadCompressedContent -- compressed data too short:" << length;
            return;
        }
        const quint32 announced = qFromBigEndian<quint32>(data);
        if (announced > quint32(MAX_UNCOMPRESSED_CONTENT_SIZE)) {
            qCWarning(octree) << "OctreePacketData::loadCompressedContent -- refusing content of" << announced
                              << "bytes, more than" << MAX_UNCOMPRESSED_CONTENT_SIZE;
            return;
        }
        content = qUncompress(data, length);
        if (content.size() > MAX_UNCOMPRESSED_CONTENT_SIZE) {
            return;
        }
    } else {
        if (length > MAX_UNCOMPRESSED_CONTENT_SIZE) {
            qCWarning(octree) << "OctreePacketData::loadCompressedContent -- refusing content of" << length
                              << "bytes, more than" << MAX_UNCOMPRESSED_CONTENT_SIZE;
            return;
        }
        content = QByteArray::fromRawData((const char*)data, length);
    }
    if (content.size() > _uncompressedByteArray.size()) {
        _uncompressedByteArray.resize(content.size());
        _uncompressed = (unsigned char*)_uncompressedByteArray.data();
    }
    memcpy(_uncompressed, content.constData(), content.size());
    _bytesInUse = content.size();
    _bytesAvailable = _uncompressedByteArray.size() - _bytesInUse;
}

LevelDetails OctreePacketData::startLevel() {
    return LevelDetails{_bytesInUse, _bytesReserved};
}

bool OctreePacketData::endLevel(const LevelDetails& level) {
    if (_bytesReserved != level._bytesReserved) {
        qCDebug(octree) << "WARNING: endLevel() called but some reserved bytes not used.";
        qCDebug(octree) << "       current bytesReserved:" << _bytesReserved;
        qCDebug(octree) << "   start level bytesReserved:" << level._bytesReserved;
    }
    return true;
}

void OctreePacketData::discardLevel(const LevelDetails& level) {
    const int dropped = _bytesInUse - level._startIndex;
    if (dropped > 0) {
        _bytesInUse -= dropped;
        _bytesAvailable += dropped;
    }
    _bytesReserved = level._bytesReserved;
    _dirty = true;
}

bool OctreePacketData::startSubTree(const unsigned char* octalCode) {
    const int start = _bytesInUse;
    bool fits;
    if (octalCode) {
        fits = append(octalCode, int(octalCodeByteLength(uint8_t(octalCodeSectionCount(octalCode)))));
    } else {
        fits = appendUInt8(0);
    }
    if (fits) {
        _subTreeAt = start;
        _subTreeBytesReserved = _bytesReserved;
    }
    return fits;
}

void OctreePacketData::endSubTree() {
    _subTreeAt = _bytesInUse;
}

void OctreePacketData::discardSubTree() {
    const int dropped = _bytesInUse - _subTreeAt;
    if (dropped > 0) {
        _bytesInUse -= dropped;
        _bytesAvailable += dropped;
    }
    _bytesReserved = _subTreeBytesReserved;
    _dirty = true;
}

bool OctreePacketData::updatePriorBytes(int offset, const unsigned char* replacementBytes, int length) {
    if (offset < 0 || length < 0 || offset > _bytesInUse - length || (length > 0 && !replacementBytes)) {
        return false;
    }
    memmove(_uncompressed + offset, replacementBytes, length);
    _dirty = true;
    return true;
}

bool OctreePacketData::append(const void* data, int length) {
    if (length < 0 || length > _bytesAvailable) {
        return false;
    }
    if (length > 0) {
        memcpy(_uncompressed + _bytesInUse, data, length);
        _bytesInUse += length;
        _bytesAvailable -= length;
    }
    _dirty = true;
    return true;
}

bool OctreePacketData::appendCount(int count) {
    return appendUInt16(uint16_t(count));
}

bool OctreePacketData::appendUInt8(uint8_t value) {
    return append(&value, 1);
}

bool OctreePacketData::appendUInt16(uint16_t value) {
    unsigned char bytes[2];
    qToLittleEndian<quint16>(value, bytes);
    return append(bytes, 2);
}

bool OctreePacketData::appendUInt32(uint32_t value) {
    unsigned char bytes[4];
    qToLittleEndian<quint32>(value, bytes);
    return append(bytes, 4);
}

bool OctreePacketData::appendUInt64(uint64_t value) {
    unsigned char bytes[8];
    qToLittleEndian<quint64>(value, bytes);
    return append(bytes, 8);
}

bool OctreePacketData::appendFloat(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return appendUInt32(bits);
}

bool OctreePacketData::appendVec2(const glm::vec2& value) {
    if (_bytesAvailable < 8) {
        return false;
    }
    return appendFloat(value.x) && appendFloat(value.y);
}

bool OctreePacketData::appendVec3(const glm::vec3& value) {
    if (_bytesAvailable < 12) {
        return false;
    }
    return appendFloat(value.x) && appendFloat(value.y) && appendFloat(value.z);
}

bool OctreePacketData::appendColor(const glm::u8vec3& value) {
    return appendColor(value.r, value.g, value.b);
}

bool OctreePacketData::appendColor(uint8_t red, uint8_t green, uint8_t blue) {
    if (_bytesAvailable <= 3) {
        return false;
    }
    const unsigned char rgb[3] = {red, green, blue};
    return append(rgb, 3);
}

bool OctreePacketData::appendQuat(const glm::quat& value) {
    unsigned char bytes[QUAT_BYTES];
    packQuatToBytes(bytes, value);
    return append(bytes, QUAT_BYTES);
}

bool OctreePacketData::appendAACube(const AACube& value) {
    if (_bytesAvailable < 16) {
        return false;
    }
    return appendVec3(value.getCorner()) && appendFloat(value.getScale());
}

bool OctreePacketData::appendRect(const QRect& value) {
    if (_bytesAvailable < 16) {
        return false;
    }
    return appendUInt32(uint32_t(value.left())) && appendUInt32(uint32_t(value.top())) &&
           appendUInt32(uint32_t(value.right())) && appendUInt32(uint32_t(value.bottom()));
}

bool OctreePacketData::appendString(const QString& value) {
    // Short texts without surrogates are encoded straight into the buffer, once the room for three
    // bytes per character is known; everything else goes through Qt's encoder.
    const int characters = value.size();
    if (characters < 0x5555 && _bytesAvailable >= 2 + 3 * characters) {
        unsigned char* out = _uncompressed + _bytesInUse + 2;
        const ushort* in = value.utf16();
        bool plain = true;
        for (int i = 0; i < characters; ++i) {
            const ushort c = in[i];
            if (c < 0x80) {
                *out++ = (unsigned char)c;
            } else if (c < 0x800) {
                *out++ = (unsigned char)(0xc0 | (c >> 6));
                *out++ = (unsigned char)(0x80 | (c & 0x3f));
            } else if (c >= 0xd800 && c < 0xe000) {
                plain = false;
                break;
            } else {
                *out++ = (unsigned char)(0xe0 | (c >> 12));
                *out++ = (unsigned char)(0x80 | ((c >> 6) & 0x3f));
                *out++ = (unsigned char)(0x80 | (c & 0x3f));
            }
        }
        if (plain) {
            const int length = int(out - (_uncompressed + _bytesInUse + 2));
            appendCount(length);
            _bytesInUse += length;
            _bytesAvailable -= length;
            return true;
        }
    }
    const QByteArray utf8 = value.toUtf8();
    // Texts longer than the count can say are cut to the count's low 16 bits.
    const int length = utf8.size() & 0xffff;
    return appendCount(length) && append(utf8.constData(), length);
}

bool OctreePacketData::appendByteArray(const QByteArray& value) {
    // Its count could not say its length.
    if (value.size() > 0xffff) {
        return false;
    }
    return appendCount(value.size()) && append(value.constData(), value.size());
}

bool OctreePacketData::appendUuid(const QUuid& value) {
    if (value.isNull()) {
        return appendCount(0);
    }
    if (!appendCount(16)) {
        return false;
    }
    const QByteArray bytes = value.toRfc4122();
    return append(bytes.constData(), 16);
}

bool OctreePacketData::appendFloatVector(const QVector<float>& value) {
    const int count = value.size() & 0xffff;
    if (!appendCount(count) || _bytesAvailable < count * 4) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        appendFloat(value[i]);
    }
    return true;
}

bool OctreePacketData::appendVec3Vector(const QVector<glm::vec3>& value) {
    const int count = value.size() & 0xffff;
    if (!appendCount(count) || _bytesAvailable < count * 12) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        appendVec3(value[i]);
    }
    return true;
}

bool OctreePacketData::appendQuatVector(const QVector<glm::quat>& value) {
    const int count = value.size() & 0xffff;
    if (!appendCount(count) || _bytesAvailable < count * QUAT_BYTES) {
        return false;
    }
    // Packed straight into the buffer once the room is known, so no list is too long for a
    // scratch area.
    for (int i = 0; i < count; ++i) {
        appendQuat(value[i]);
    }
    return true;
}

bool OctreePacketData::appendUuidVector(const QVector<QUuid>& value) {
    const int count = value.size() & 0xffff;
    if (!appendCount(count) || _bytesAvailable < count * 16) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const QUuid& id = value[i];
        unsigned char bytes[16];
        qToLittleEndian<quint32>(id.data1, bytes);
        qToLittleEndian<quint16>(id.data2, bytes + 4);
        qToLittleEndian<quint16>(id.data3, bytes + 6);
        memcpy(bytes + 8, id.data4, 8);
        append(bytes, 16);
    }
    return true;
}

bool OctreePacketData::appendBoolVector(const QVector<bool>& value) {
    const int count = value.size() & 0xffff;
    const int bytes = (count + 7) / 8;
    if (!appendCount(count) || _bytesAvailable < bytes) {
        return false;
    }
    unsigned char* out = _uncompressed + _bytesInUse;
    memset(out, 0, bytes);
    for (int i = 0; i < count; ++i) {
        if (value[i]) {
            out[i / 8] |= (unsigned char)(1 << (i % 8));
        }
    }
    _bytesInUse += bytes;
    _bytesAvailable -= bytes;
    _dirty = true;
    return true;
}

bool OctreePacketData::appendStringSet(const QSet<QString>& value) {
    if (!appendCount(value.size())) {
        return false;
    }
    for (const QString& member : value) {
        if (!appendString(member)) {
            return false;
        }
    }
    return true;
}

bool OctreePacketData::appendRawData(const QByteArray& data) {
    return append(data.constData(), data.size());
}

bool OctreePacketData::appendRawData(const unsigned char* data, int length) {
    return append(data, length);
}

int OctreePacketData::readRawUuid(const unsigned char* data, int available, QUuid& result) {
    DataDeserializer reader(data, available);
    return reader.readRawUuid(result) ? reader.position() : -1;
}
