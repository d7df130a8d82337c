// KTX files arrive from the network and the disk cache: any bytes must read or be refused without
// reading outside them, and without allocating on a header's claim.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <QtCore/QLoggingCategory>

#include <ktx/KTX.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules("*.warning=false\n*.debug=false");
        return true;
    }();
    (void)quiet;
    // Copied so reads past the end are caught, then wrapped as a storage like a mapped file.
    auto storage = std::make_shared<storage::MemoryStorage>(size, data);
    if (auto ktx = ktx::KTX::create(storage)) {
        const ktx::KTXDescriptor descriptor = ktx->toDescriptor();
        for (uint32_t level = 0; level < descriptor.images.size(); ++level) {
            const uint64_t offset = descriptor.faceOffset(level, 0);
            if (offset + descriptor.faceSize(level, 0) > size) {
                __builtin_trap();
            }
        }
    }
    // A progressive loader reads key-values and the level layout of a partial file.
    if (size >= sizeof(ktx::Header)) {
        ktx::Header header;
        memcpy(&header, data, sizeof(header));
        const uint64_t available = size - sizeof(header);
        ktx::KTX::readKeyValues(std::min<uint64_t>(header.bytesOfKeyValueData, available), data + sizeof(header));
        try {
            header.imageDescriptors();
        } catch (const std::runtime_error&) {
        }
    }
    return 0;
}
