#pragma once

// The bounded byte buffer every octree and entity record is written through: typed appends that
// either fit whole or fail, nested levels that are kept or rolled back, and the finished bytes,
// optionally zlib-compressed. Reading goes through the bounds-checked static reads below.

#include <cstdint>

#include <QtCore/QByteArray>
#include <QtCore/QRect>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <QtCore/QVector>

#include <glm/ext/vector_uint3_sized.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <AACube.h>

#include "DataDeserializer.h"

// What startLevel records and endLevel or discardLevel hands back.
struct LevelDetails {
    int _startIndex;
    int _bytesReserved;
};

class OctreePacketData {
public:
    // The most that loadCompressedContent inflates a received section to; a larger size header is
    // refused before anything is inflated.
    static constexpr int MAX_UNCOMPRESSED_CONTENT_SIZE = 1 << 20;
    // Quaternion and boolean lists are packed in a scratch area of this size.
    static constexpr int SCRATCH_BUFFER_SIZE = 1464;

    OctreePacketData(bool enableCompression, int targetSize);

    // The bytes to send: compressed when compression is on (compressing first when the content
    // changed), else the content as written.
    const unsigned char* getFinalizedData();
    int getFinalizedSize();

    const unsigned char* getUncompressedData() const { return _uncompressed; }
    int getUncompressedSize() const { return _bytesInUse; }
    int getBytesAvailable() const { return _bytesAvailable; }
    int getTargetSize() const { return _targetSize; }
    bool isCompressed() const { return _enableCompression; }

    bool compressContent();
    // Replaces the content with received bytes, inflating them when compression is on. Bytes that
    // fail to inflate, or announce more than MAX_UNCOMPRESSED_CONTENT_SIZE, leave it empty.
    void loadCompressedContent(const unsigned char* data, int length);

    LevelDetails startLevel();
    bool endLevel(const LevelDetails& level);
    void discardLevel(const LevelDetails& level);

    // Appends the octal code (null: the root's single 0 byte) and remembers where the subtree began;
    // false, writing and remembering nothing, when it does not fit.
    bool startSubTree(const unsigned char* octalCode = nullptr);
    void endSubTree();
    void discardSubTree();

    // Overwrites written bytes; false when the range lies outside what was written.
    bool updatePriorBytes(int offset, const unsigned char* replacementBytes, int length);

    bool appendUInt8(uint8_t value);
    bool appendUInt16(uint16_t value);
    bool appendUInt32(uint32_t value);
    bool appendUInt64(uint64_t value);
    bool appendFloat(float value);
    bool appendVec2(const glm::vec2& value);
    bool appendVec3(const glm::vec3& value);
    // Needs more than 3 bytes left, although it writes 3.
    bool appendColor(const glm::u8vec3& value);
    bool appendColor(uint8_t red, uint8_t green, uint8_t blue);
    bool appendQuat(const glm::quat& value);
    bool appendAACube(const AACube& value);
    bool appendRect(const QRect& value);
    // Counted forms write their 16-bit count first and may leave it behind when the payload does
    // not fit; the writer then discards the enclosing level.
    bool appendString(const QString& value);
    bool appendByteArray(const QByteArray& value);
    bool appendUuid(const QUuid& value);
    bool appendFloatVector(const QVector<float>& value);
    bool appendVec3Vector(const QVector<glm::vec3>& value);
    bool appendQuatVector(const QVector<glm::quat>& value);
    bool appendUuidVector(const QVector<QUuid>& value);
    bool appendBoolVector(const QVector<bool>& value);
    bool appendStringSet(const QSet<QString>& value);
    bool appendRawData(const QByteArray& data);
    bool appendRawData(const unsigned char* data, int length);

    // Reads of one value from at most `available` bytes: each returns the bytes it consumed, or -1,
    // leaving the destination as it was, when the value runs past them.
    template <typename T>
    static int readValue(const unsigned char* data, int available, T& result) {
        DataDeserializer reader(data, available);
        return reader.read(result) ? reader.position() : -1;
    }
    static int readUInt64(const unsigned char* data, int available, uint64_t& result) {
        return readValue(data, available, result);
    }
    static int readColor(const unsigned char* data, int available, glm::u8vec3& result) {
        return readValue(data, available, result);
    }
    static int readVec3(const unsigned char* data, int available, glm::vec3& result) {
        return readValue(data, available, result);
    }
    static int readAACube(const unsigned char* data, int available, AACube& result) {
        return readValue(data, available, result);
    }
    static int readRect(const unsigned char* data, int available, QRect& result) {
        return readValue(data, available, result);
    }
    static int readString(const unsigned char* data, int available, QString& result) {
        return readValue(data, available, result);
    }
    static int readByteArray(const unsigned char* data, int available, QByteArray& result) {
        return readValue(data, available, result);
    }
    static int readUuid(const unsigned char* data, int available, QUuid& result) {
        return readValue(data, available, result);
    }
    static int readRawUuid(const unsigned char* data, int available, QUuid& result);
    static int readFloatVector(const unsigned char* data, int available, QVector<float>& result) {
        return readValue(data, available, result);
    }
    static int readVec3Vector(const unsigned char* data, int available, QVector<glm::vec3>& result) {
        return readValue(data, available, result);
    }
    static int readQuatVector(const unsigned char* data, int available, QVector<glm::quat>& result) {
        return readValue(data, available, result);
    }
    static int readUuidVector(const unsigned char* data, int available, QVector<QUuid>& result) {
        return readValue(data, available, result);
    }
    static int readBoolVector(const unsigned char* data, int available, QVector<bool>& result) {
        return readValue(data, available, result);
    }
    static int readStringSet(const unsigned char* data, int available, QSet<QString>& result) {
        return readValue(data, available, result);
    }

private:
    bool append(const void* data, int length);
    // Writes the 16-bit count; false when its two bytes are not there.
    bool appendCount(int count);

    int _targetSize;
    bool _enableCompression;
    QByteArray _uncompressedByteArray;
    unsigned char* _uncompressed;
    int _bytesInUse{0};
    int _bytesAvailable;
    int _subTreeAt{0};
    int _bytesReserved{0};
    int _subTreeBytesReserved{0};
    QByteArray _compressedByteArray;
    unsigned char* _compressed;
    int _compressedBytes{0};
    int _bytesInUseLastCheck{0};
    bool _dirty{false};
};
