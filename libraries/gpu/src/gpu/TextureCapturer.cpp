// A texture's stored mips as an in-memory KTX file, for frame captures.
#include <cstring>

#include "FrameWriter.h"
#include "Storage.h"
#include "Texture.h"
#include "ktx/KTX.h"

namespace gpu {

storage::StoragePointer captureTextureAsKtx(const TexturePointer& texture) {
    ktx::Header header;
    if (!texture || !Texture::ktxHeaderOf(*texture, header)) {
        return storage::StoragePointer();
    }
    auto empty = ktx::KTX::write(header);
    if (!empty) {
        return storage::StoragePointer();
    }
    const ktx::KTXDescriptor descriptor = empty->toDescriptor();
    auto file = empty->getStorage()->copyToMemory();
    const auto* storage = texture->getStorage();
    // "zorb.minMip" tells a reader the levels it can trust: the run of held levels ending at the last.
    uint32_t lowestHeld = uint32_t(descriptor.images.size());
    bool contiguous = true;
    for (int level = int(descriptor.images.size()) - 1; level >= 0; --level) {
        bool whole = true;
        for (uint8_t face = 0; face < descriptor.images[level].numFaces; ++face) {
            const auto bytes = storage ? storage->getMipFace(uint16_t(level), face) : storage::StoragePointer();
            const uint64_t offset = descriptor.faceOffset(uint32_t(level), face);
            const uint64_t size = descriptor.faceSize(uint32_t(level), face);
            if (!bytes || bytes->size() < size || offset + size > file->size()) {
                whole = false;
                continue;
            }
            std::memcpy(file->mutableData() + offset, bytes->data(), size_t(size));
        }
        contiguous = contiguous && whole;
        if (contiguous) {
            lowestHeld = uint32_t(level);
        }
    }
    const uint64_t marker = descriptor.valueOffset("zorb.minMip");
    if (marker != 0) {
        file->mutableData()[sizeof(ktx::Header) + marker] = uint8_t(lowestHeld);
    }
    return file;
}

} // namespace gpu
