#pragma once

// KTX 1.1 texture files over byte storages: the header's size rules, key-value entries, the level
// layout, reading with every size checked and writing of whole or empty files.

#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Storage.h"

namespace ktx {

using Byte = uint8_t;
using StoragePointer = storage::StoragePointer;

// Files claiming more than these are refused before anything is sized or allocated.
const uint32_t MAX_DIMENSION = 16384;
const uint32_t MAX_LEVELS = 15; // log2(MAX_DIMENSION) + 1
const uint32_t NUM_CUBEMAPFACES = 6;

class ReaderException : public std::exception {
public:
    explicit ReaderException(const std::string& detail) : _text("KTX deserialization error: " + detail) {}
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

class WriterException : public std::exception {
public:
    explicit WriterException(const std::string& detail) : _text("KTX serialization error: " + detail) {}
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _text;
};

// Bits of one texel of an uncompressed internal format; 0 for formats this library can't size.
uint32_t uncompressedBitsPerPixel(uint32_t glInternalFormat);
// Bits of one 4x4 block of a compressed internal format; 0 for unknown ones.
uint32_t compressedBitsPerBlock(uint32_t glInternalFormat);

struct ImageDescriptor;
using ImageDescriptors = std::vector<ImageDescriptor>;
struct Image;
using Images = std::vector<Image>;
struct KeyValue;
using KeyValues = std::list<KeyValue>;

struct Header {
    static const size_t IDENTIFIER_LENGTH = 12;
    static const Byte IDENTIFIER[IDENTIFIER_LENGTH];
    static const uint32_t ENDIAN_TEST = 0x04030201;
    static const uint32_t REVERSE_ENDIAN_TEST = 0x01020304;

    Header();

    Byte identifier[IDENTIFIER_LENGTH];
    uint32_t endianness{ENDIAN_TEST};
    uint32_t glType{0x1401};
    uint32_t glTypeSize{0};
    uint32_t glFormat{0x1908};
    uint32_t glInternalFormat{0x8058};
    uint32_t glBaseInternalFormat{0x1908};
    uint32_t pixelWidth{1};
    uint32_t pixelHeight{1};
    uint32_t pixelDepth{0};
    uint32_t numberOfArrayElements{0};
    uint32_t numberOfFaces{1};
    uint32_t numberOfMipmapLevels{1};
    uint32_t bytesOfKeyValueData{0};

    // Throws ReaderException "identifier field invalid".
    bool checkIdentifier() const;
    bool isCompressed() const { return glFormat == 0; }
    bool isCubeMap() const { return numberOfFaces == NUM_CUBEMAPFACES && numberOfArrayElements == 0; }
    uint32_t getNumberOfLevels() const { return numberOfMipmapLevels ? numberOfMipmapLevels : 1; }
    uint32_t getPixelWidth() const { return pixelWidth ? pixelWidth : 1; }
    uint32_t getPixelHeight() const { return pixelHeight ? pixelHeight : 1; }
    uint32_t getPixelDepth() const { return pixelDepth ? pixelDepth : 1; }
    // The empty string when the sizes, faces and levels are within what this library takes, else why not.
    std::string checkLimits() const;

    static uint32_t evalMipDimension(uint32_t level, uint32_t dimension);
    // Texels (uncompressed) or 4x4 blocks (compressed) along a level-0 dimension at a level; throws
    // std::runtime_error "Unknown format" for compressed formats without a size.
    uint32_t blockCount(uint32_t level, uint32_t dimension) const;
    uint64_t faceSize(uint32_t level) const;
    uint64_t imageSize(uint32_t level) const;
    // The level layout the header promises; empty when a level can't be sized or limits are passed.
    ImageDescriptors imageDescriptors() const;
    uint64_t storageSize(const Images& images, const KeyValues& keyValues) const;
};
static_assert(sizeof(Header) == 64, "the header is the first 64 bytes of a file");

struct KeyValue {
    KeyValue(const std::string& key, uint32_t valueByteSize, const Byte* value = nullptr);
    KeyValue(const std::string& key, const std::string& value);

    uint32_t _byteSize{0};
    std::string _key;
    std::vector<Byte> _value;

    uint64_t serializedSize() const;
    static uint64_t serializedListSize(const KeyValues& keyValues);
    // Throws ReaderException on an entry that does not fit or whose key is not terminated.
    static KeyValue read(uint64_t available, const Byte* bytes);
    uint64_t writeSerialized(Byte* destination) const;
};

struct ImageHeader {
    uint32_t numFaces{1};
    uint64_t imageOffset{0};
    uint64_t imageSize{0};
    uint64_t faceSize{0};
    uint32_t padding{0};
};

struct Image : ImageHeader {
    using FaceBytes = std::vector<const Byte*>;
    FaceBytes faceBytes;
    Image() = default;
    Image(uint64_t imageSize, uint32_t padding, const Byte* bytes);
    Image(uint64_t pageSize, uint32_t padding, const FaceBytes& cubeFaceBytes);
};

struct ImageDescriptor : ImageHeader {
    std::vector<uint64_t> faceOffsets;
};

struct KTXDescriptor {
    Header header;
    KeyValues keyValues;
    ImageDescriptors images;

    uint64_t faceOffset(uint32_t level, uint32_t face) const;
    uint64_t faceSize(uint32_t level, uint32_t face) const;
    uint64_t valueOffset(const std::string& key) const;
    // The value of the first entry with this key, or nothing.
    const KeyValue* findKeyValue(const std::string& key) const;
};

class KTX {
public:
    static std::unique_ptr<KTX> create(const StoragePointer& source);
    static std::unique_ptr<KTX> assemble(const Header& header, const Images& images,
                                         const KeyValues& keyValues = KeyValues());
    // A file with every level's size field and zeroed texels, plus "zorb.minMip" (nothing stored yet).
    static std::unique_ptr<KTX> write(const Header& header, const KeyValues& keyValues = KeyValues());
    static bool validateHeader(uint64_t byteCount, const Byte* bytes);
    static bool isValidStorage(const StoragePointer& source);

    static KeyValues readKeyValues(uint64_t byteCount, const Byte* bytes);
    static Images readImages(const Header& header, uint64_t available, const Byte* area);
    static uint64_t writeKeyValues(Byte* destination, uint64_t capacity, const KeyValues& keyValues);
    static Images writeImages(Byte* destination, uint64_t capacity, const Images& images);

    const Header& getHeader() const { return _header; }
    const KeyValues& getKeyValues() const { return _keyValues; }
    const Images& getImages() const { return _images; }
    const StoragePointer& getStorage() const { return _storage; }
    const Byte* keyValueBytes() const;
    const Byte* texelBytes() const;
    uint64_t texelByteCount() const;
    KTXDescriptor toDescriptor() const;

    void resetStorage(const StoragePointer& storage);

private:
    Header _header;
    StoragePointer _storage;
    KeyValues _keyValues;
    Images _images;
};

} // namespace ktx
