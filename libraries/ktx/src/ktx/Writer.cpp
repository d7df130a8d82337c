// Writing KTX files: assembled from images, or laid out empty for levels that arrive later.
#include "KTX.h"

#include <cstring>
#include <stdexcept>

#include <QtCore/QDebug>

namespace ktx {

uint64_t KTX::writeKeyValues(Byte* destination, uint64_t capacity, const KeyValues& keyValues) {
    uint64_t written = 0;
    try {
        for (const auto& keyValue : keyValues) {
            if (capacity - written < keyValue.serializedSize()) {
                throw WriterException("invalid key-value size");
            }
            written += keyValue.writeSerialized(destination + written);
        }
    } catch (const WriterException& error) {
        qWarning().noquote() << error.what();
    }
    return written;
}

Images KTX::writeImages(Byte* destination, uint64_t capacity, const Images& images) {
    Images result;
    uint64_t position = 0;
    for (const Image& image : images) {
        if (position + 4 >= capacity) {
            continue;
        }
        const uint32_t sizeField = uint32_t(image.faceSize);
        memcpy(destination + position, &sizeField, 4);
        if (position + 4 + image.imageSize > capacity) {
            position += 4;
            continue;
        }
        Byte* faces = destination + position + 4;
        Image copy;
        if (image.numFaces == NUM_CUBEMAPFACES && image.faceBytes.size() == NUM_CUBEMAPFACES) {
            Image::FaceBytes copies;
            for (uint32_t face = 0; face < NUM_CUBEMAPFACES; ++face) {
                memcpy(faces + face * image.faceSize, image.faceBytes[face], image.faceSize);
                copies.push_back(faces + face * image.faceSize);
            }
            copy = Image(image.faceSize, image.padding, copies);
        } else {
            if (!image.faceBytes.empty() && image.faceBytes[0]) {
                memcpy(faces, image.faceBytes[0], image.imageSize);
            }
            copy = Image(image.imageSize, image.padding, faces);
        }
        copy.imageOffset = position;
        result.push_back(copy);
        position += 4 + image.imageSize + image.padding;
    }
    return result;
}

std::unique_ptr<KTX> KTX::assemble(const Header& header, const Images& images, const KeyValues& keyValues) {
    // A 32-bit size field can't describe a larger face.
    for (const Image& image : images) {
        if (image.faceSize > UINT32_MAX) {
            qWarning() << "KTX serialization error: image too large";
            return nullptr;
        }
    }
    const uint64_t size = header.storageSize(images, keyValues);
    auto storage = std::make_shared<storage::MemoryStorage>(size);
    Byte* bytes = storage->mutableData();
    memcpy(bytes, &header, sizeof(Header));
    const uint64_t keyValueBytes = writeKeyValues(bytes + sizeof(Header), size - sizeof(Header), keyValues);
    const uint32_t keyValueField = uint32_t(keyValueBytes);
    memcpy(bytes + 60, &keyValueField, 4);
    const uint64_t texelOffset = sizeof(Header) + keyValueBytes;
    writeImages(bytes + texelOffset, size - texelOffset, images);
    return create(storage);
}

std::unique_ptr<KTX> KTX::write(const Header& header, const KeyValues& keyValues) {
    ImageDescriptors descriptors;
    try {
        descriptors = header.imageDescriptors();
    } catch (const std::runtime_error& error) {
        qWarning().noquote() << "KTX serialization error:" << error.what();
        return nullptr;
    }
    KeyValues allKeyValues = keyValues;
    const Byte minMip = Byte(header.numberOfMipmapLevels & 0xFF);
    allKeyValues.emplace_back("zorb.minMip", 1, &minMip);

    Images images;
    for (const auto& descriptor : descriptors) {
        if (descriptor.faceSize > UINT32_MAX) {
            qWarning() << "KTX serialization error: image too large";
            return nullptr;
        }
        Image image;
        static_cast<ImageHeader&>(image) = descriptor;
        images.push_back(image);
    }
    const uint64_t size = header.storageSize(images, allKeyValues);
    qDebug() << "Memory storage size is:" << size;
    auto storage = std::make_shared<storage::MemoryStorage>(size);
    if (storage->size() >= size) {
        Byte* bytes = storage->mutableData();
        memcpy(bytes, &header, sizeof(Header));
        const uint64_t keyValueBytes = writeKeyValues(bytes + sizeof(Header), size - sizeof(Header), allKeyValues);
        const uint32_t keyValueField = uint32_t(keyValueBytes);
        memcpy(bytes + 60, &keyValueField, 4);
        uint64_t position = sizeof(Header) + keyValueBytes;
        for (const auto& image : images) {
            const uint32_t sizeField = uint32_t(image.faceSize);
            memcpy(bytes + position, &sizeField, 4);
            position += 4 + image.imageSize;
        }
    } else {
        qWarning() << "Destination capacity is insufficient to write KTX without images";
    }
    return create(storage);
}

} // namespace ktx
