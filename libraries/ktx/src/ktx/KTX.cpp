// Header size rules, key-value entries and reading of KTX files.
#include "KTX.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include <QtCore/QDebug>

namespace ktx {

namespace {

const std::unordered_map<uint32_t, uint32_t>& uncompressedTable() {
    static const std::unordered_map<uint32_t, uint32_t> table{
        {0x8D46, 1},  {0x8D47, 4},   {0x2A10, 8},   {0x8055, 8},   {0x8229, 8},  {0x8231, 8},  {0x8232, 8},
        {0x8F94, 8},  {0x8D48, 8},   {0x804F, 12},  {0x8050, 16},  {0x8056, 16}, {0x8057, 16}, {0x8D62, 16},
        {0x81A5, 16}, {0x822A, 16},  {0x822D, 16},  {0x8233, 16},  {0x8234, 16}, {0x8F98, 16}, {0x822B, 16},
        {0x8237, 16}, {0x8238, 16},  {0x8F95, 16},  {0x8D49, 16},  {0x8051, 24}, {0x8C41, 24}, {0x8D8F, 24},
        {0x8D7D, 24}, {0x8F96, 24},  {0x81A6, 24},  {0x8052, 32},  {0x8058, 32}, {0x8C43, 32}, {0x8059, 32},
        {0x906F, 32}, {0x8D8E, 32},  {0x8D7C, 32},  {0x8F97, 32},  {0x822E, 32}, {0x8235, 32}, {0x8236, 32},
        {0x822C, 32}, {0x822F, 32},  {0x8239, 32},  {0x823A, 32},  {0x8F99, 32}, {0x8C3A, 32}, {0x8C3D, 32},
        {0x81A7, 32}, {0x8CAC, 32},  {0x88F0, 32},  {0x8CAD, 40},  {0x8053, 48}, {0x8054, 48}, {0x805A, 48},
        {0x881B, 48}, {0x8D89, 48},  {0x8D77, 48},  {0x8F9A, 48},  {0x805B, 64}, {0x881A, 64}, {0x8D88, 64},
        {0x8D76, 64}, {0x8F9B, 64},  {0x8230, 64},  {0x823B, 64},  {0x823C, 64}, {0x8815, 96}, {0x8D83, 96},
        {0x8D71, 96}, {0x8814, 128}, {0x8D82, 128}, {0x8D70, 128},
    };
    return table;
}

const std::unordered_map<uint32_t, uint32_t>& compressedTable() {
    static const std::unordered_map<uint32_t, uint32_t> table{
        {0x8C4C, 64},  {0x8C4D, 64}, {0x8C4F, 128}, {0x8DBB, 64},  {0x8DBD, 128}, {0x8E8D, 128},
        {0x8E8F, 128}, {0x9270, 64}, {0x9271, 64},  {0x9272, 128}, {0x9273, 128}, {0x9274, 64},
        {0x9275, 64},  {0x9276, 64}, {0x9277, 64},  {0x9278, 128}, {0x9279, 128},
    };
    return table;
}

uint32_t read32(const Byte* bytes) {
    uint32_t value;
    memcpy(&value, bytes, sizeof(value));
    return value;
}

uint64_t roundUp4(uint64_t size) {
    return (size + 3) & ~uint64_t(3);
}

} // namespace

const Byte Header::IDENTIFIER[IDENTIFIER_LENGTH] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31,
                                                    0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

uint32_t uncompressedBitsPerPixel(uint32_t glInternalFormat) {
    const auto found = uncompressedTable().find(glInternalFormat);
    return found == uncompressedTable().end() ? 0 : found->second;
}

uint32_t compressedBitsPerBlock(uint32_t glInternalFormat) {
    const auto found = compressedTable().find(glInternalFormat);
    return found == compressedTable().end() ? 0 : found->second;
}

Header::Header() {
    memcpy(identifier, IDENTIFIER, IDENTIFIER_LENGTH);
}

bool Header::checkIdentifier() const {
    if (memcmp(identifier, IDENTIFIER, IDENTIFIER_LENGTH) != 0) {
        throw ReaderException("identifier field invalid");
    }
    return true;
}

std::string Header::checkLimits() const {
    if (pixelWidth > MAX_DIMENSION || pixelHeight > MAX_DIMENSION || pixelDepth > MAX_DIMENSION) {
        return "dimensions too large";
    }
    const uint32_t largest = std::max({getPixelWidth(), getPixelHeight(), getPixelDepth()});
    uint32_t levels = 1;
    while ((largest >> levels) > 0) {
        ++levels;
    }
    if (numberOfMipmapLevels > levels) {
        return "too many mip levels";
    }
    if (numberOfFaces != 1 && numberOfFaces != NUM_CUBEMAPFACES) {
        return "invalid number of faces";
    }
    if (numberOfFaces == NUM_CUBEMAPFACES && numberOfArrayElements > 0) {
        return "cube map arrays are not supported";
    }
    if (numberOfArrayElements > MAX_DIMENSION) {
        return "too many array elements";
    }
    return std::string();
}

uint32_t Header::evalMipDimension(uint32_t level, uint32_t dimension) {
    return level >= 32 ? 1 : std::max(dimension >> level, 1u);
}

uint32_t Header::blockCount(uint32_t level, uint32_t dimension) const {
    const uint32_t size = evalMipDimension(level, dimension ? dimension : 1);
    if (!isCompressed()) {
        return size;
    }
    if (!compressedBitsPerBlock(glInternalFormat)) {
        throw std::runtime_error("Unknown format");
    }
    return (uint64_t(size) + 3) / 4;
}

uint64_t Header::faceSize(uint32_t level) const {
    const uint64_t columns = blockCount(level, pixelWidth);
    const uint64_t rows = blockCount(level, pixelHeight);
    const uint64_t layers = evalMipDimension(level, getPixelDepth());
    const uint32_t bits =
        isCompressed() ? compressedBitsPerBlock(glInternalFormat) : uncompressedBitsPerPixel(glInternalFormat);
    if (bits == 0) {
        qWarning().noquote() << "Unknown ktx format:" << glFormat << glBaseInternalFormat << glInternalFormat;
        return 0;
    }
    const uint64_t rowBytes = roundUp4((columns * bits + 7) / 8);
    return rowBytes * rows * layers;
}

uint64_t Header::imageSize(uint32_t level) const {
    const uint64_t face = faceSize(level);
    if (face % 4 != 0) {
        return 0;
    }
    if (isCubeMap()) {
        return face;
    }
    return face * numberOfFaces * std::max(numberOfArrayElements, 1u);
}

ImageDescriptors Header::imageDescriptors() const {
    ImageDescriptors result;
    if (numberOfMipmapLevels == 0 || !checkLimits().empty()) {
        return result;
    }
    uint64_t offset = 0;
    for (uint32_t level = 0; level < numberOfMipmapLevels; ++level) {
        const uint64_t size = imageSize(level);
        if (size == 0 || size % 4 != 0) {
            return ImageDescriptors();
        }
        ImageDescriptor descriptor;
        descriptor.numFaces = isCubeMap() ? NUM_CUBEMAPFACES : 1;
        descriptor.imageOffset = offset;
        descriptor.faceSize = size;
        descriptor.imageSize = size * descriptor.numFaces;
        descriptor.padding = 0;
        descriptor.faceOffsets.assign(numberOfFaces, 0);
        result.push_back(descriptor);
        offset += size * numberOfFaces + 4;
    }
    return result;
}

uint64_t Header::storageSize(const Images& images, const KeyValues& keyValues) const {
    uint64_t size = sizeof(Header);
    if (!keyValues.empty()) {
        size += KeyValue::serializedListSize(keyValues);
    }
    const uint32_t levels = getNumberOfLevels();
    for (uint32_t level = 0; level < levels && level < images.size(); ++level) {
        size += 4 + roundUp4(images[level].imageSize);
    }
    return size;
}

KeyValue::KeyValue(const std::string& key, uint32_t valueByteSize, const Byte* value)
    : _byteSize(uint32_t(key.size() + 1 + valueByteSize)), _key(key), _value(valueByteSize, 0) {
    if (value && valueByteSize) {
        memcpy(_value.data(), value, valueByteSize);
    }
}

KeyValue::KeyValue(const std::string& key, const std::string& value)
    : KeyValue(key, uint32_t(value.size()), reinterpret_cast<const Byte*>(value.data())) {}

uint64_t KeyValue::serializedSize() const {
    return 4 + roundUp4(_byteSize);
}

uint64_t KeyValue::serializedListSize(const KeyValues& keyValues) {
    uint64_t size = 0;
    for (const auto& keyValue : keyValues) {
        size += keyValue.serializedSize();
    }
    return size;
}

KeyValue KeyValue::read(uint64_t available, const Byte* bytes) {
    if (available < 4) {
        throw ReaderException("invalid key-value size");
    }
    const uint64_t size = read32(bytes);
    // 64-bit sums: a size near 2^32 must not wrap past the check.
    if (size + 4 > available) {
        throw ReaderException("invalid key-value size");
    }
    const char* key = reinterpret_cast<const char*>(bytes + 4);
    uint64_t keyLength = 1;
    while (keyLength < size && key[keyLength] != 0) {
        ++keyLength;
    }
    if (keyLength >= size) {
        throw ReaderException("invalid key-value " + std::string(key, std::min<uint64_t>(keyLength, size)));
    }
    const uint64_t valueSize = size - (keyLength + 1);
    return KeyValue(std::string(key, keyLength), uint32_t(valueSize), bytes + 4 + keyLength + 1);
}

uint64_t KeyValue::writeSerialized(Byte* destination) const {
    memcpy(destination, &_byteSize, 4);
    memcpy(destination + 4, _key.data(), _key.size());
    destination[4 + _key.size()] = 0;
    if (!_value.empty()) {
        memcpy(destination + 4 + _key.size() + 1, _value.data(), _value.size());
    }
    return serializedSize();
}

Image::Image(uint64_t size, uint32_t pad, const Byte* bytes) {
    numFaces = 1;
    imageSize = size;
    faceSize = size;
    padding = pad;
    faceBytes.assign(1, bytes);
}

Image::Image(uint64_t pageSize, uint32_t pad, const FaceBytes& cubeFaceBytes) {
    numFaces = NUM_CUBEMAPFACES;
    imageSize = pageSize * NUM_CUBEMAPFACES;
    faceSize = pageSize;
    padding = pad;
    faceBytes = cubeFaceBytes;
}

uint64_t KTXDescriptor::faceOffset(uint32_t level, uint32_t face) const {
    if (level >= images.size() || face >= images[level].numFaces || face >= images[level].faceOffsets.size()) {
        return 0;
    }
    return images[level].faceOffsets[face];
}

uint64_t KTXDescriptor::faceSize(uint32_t level, uint32_t face) const {
    if (level >= images.size() || face >= images[level].numFaces) {
        return 0;
    }
    return images[level].faceSize;
}

uint64_t KTXDescriptor::valueOffset(const std::string& key) const {
    uint64_t offset = 0;
    for (const auto& keyValue : keyValues) {
        if (keyValue._key == key) {
            return offset + 4 + keyValue._key.size() + 1;
        }
        offset += keyValue.serializedSize();
    }
    return 0;
}

const KeyValue* KTXDescriptor::findKeyValue(const std::string& key) const {
    for (const auto& keyValue : keyValues) {
        if (keyValue._key == key) {
            return &keyValue;
        }
    }
    return nullptr;
}

bool KTX::validateHeader(uint64_t byteCount, const Byte* bytes) {
    try {
        if (byteCount < sizeof(Header)) {
            throw ReaderException("length is too short for header");
        }
        Header header;
        memcpy(&header, bytes, sizeof(Header));
        header.checkIdentifier();
        if (header.endianness != Header::ENDIAN_TEST && header.endianness != Header::REVERSE_ENDIAN_TEST) {
            throw ReaderException("endianness field has invalid value");
        }
        if (byteCount < sizeof(Header) + uint64_t(header.bytesOfKeyValueData)) {
            throw ReaderException("length is too short for metadata");
        }
        const std::string limits = header.checkLimits();
        if (!limits.empty()) {
            throw ReaderException(limits);
        }
    } catch (const ReaderException& error) {
        qWarning().noquote() << error.what();
        return false;
    }
    return true;
}

KeyValues KTX::readKeyValues(uint64_t byteCount, const Byte* bytes) {
    KeyValues result;
    uint64_t consumed = 0;
    try {
        while (consumed < byteCount) {
            result.push_back(KeyValue::read(byteCount - consumed, bytes + consumed));
            consumed += result.back().serializedSize();
        }
    } catch (const ReaderException& error) {
        qWarning().noquote() << error.what();
    }
    return result;
}

Images KTX::readImages(const Header& header, uint64_t available, const Byte* area) {
    Images result;
    uint64_t position = 0;
    const uint32_t levels = header.getNumberOfLevels();
    while (position + 4 <= available && result.size() < levels) {
        const uint64_t size = read32(area + position);
        if (size != header.imageSize(uint32_t(result.size())) || size % 4 != 0) {
            break;
        }
        const uint64_t total = header.numberOfFaces == NUM_CUBEMAPFACES ? size * NUM_CUBEMAPFACES : size;
        if (position + 4 + total > available) {
            break;
        }
        const uint32_t padding = 3 - uint32_t((total + 3) % 4);
        Image image;
        if (header.numberOfFaces == NUM_CUBEMAPFACES) {
            Image::FaceBytes faces;
            for (uint32_t face = 0; face < NUM_CUBEMAPFACES; ++face) {
                faces.push_back(area + position + 4 + face * size);
            }
            image = Image(size, padding, faces);
        } else {
            image = Image(size, padding, area + position + 4);
        }
        image.imageOffset = position;
        result.push_back(image);
        position += 4 + total + padding;
    }
    return result;
}

std::unique_ptr<KTX> KTX::create(const StoragePointer& source) {
    if (!source || !source->isValid() || !validateHeader(source->size(), source->data())) {
        return nullptr;
    }
    std::unique_ptr<KTX> result(new KTX());
    result->resetStorage(source);
    const Header& header = result->_header;
    result->_keyValues = readKeyValues(header.bytesOfKeyValueData, source->data() + sizeof(Header));
    try {
        result->_images = readImages(header, result->texelByteCount(), result->texelBytes());
    } catch (const std::runtime_error& error) {
        qWarning().noquote() << "KTX deserialization error:" << error.what();
        return nullptr;
    }
    if (result->_images.size() != header.getNumberOfLevels()) {
        return nullptr;
    }
    return result;
}

bool KTX::isValidStorage(const StoragePointer& source) {
    return create(source) != nullptr;
}

void KTX::resetStorage(const StoragePointer& storage) {
    _storage = storage;
    if (_storage && _storage->size() >= sizeof(Header)) {
        memcpy(&_header, _storage->data(), sizeof(Header));
    }
}

const Byte* KTX::keyValueBytes() const {
    return _storage ? _storage->data() + sizeof(Header) : nullptr;
}

const Byte* KTX::texelBytes() const {
    return _storage ? _storage->data() + sizeof(Header) + _header.bytesOfKeyValueData : nullptr;
}

uint64_t KTX::texelByteCount() const {
    return _storage ? _storage->size() - sizeof(Header) - _header.bytesOfKeyValueData : 0;
}

KTXDescriptor KTX::toDescriptor() const {
    KTXDescriptor descriptor;
    descriptor.header = _header;
    descriptor.keyValues = _keyValues;
    const Byte* start = _storage ? _storage->data() : nullptr;
    for (const Image& image : _images) {
        ImageDescriptor imageDescriptor;
        static_cast<ImageHeader&>(imageDescriptor) = image;
        for (const Byte* face : image.faceBytes) {
            imageDescriptor.faceOffsets.push_back(uint64_t(face - start));
        }
        descriptor.images.push_back(imageDescriptor);
    }
    return descriptor;
}

} // namespace ktx
