// Textures rebuilt from KTX files of the network or the disk cache: any header and key-value
// records must give a texture or nothing, never a bad read.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <QtCore/QLoggingCategory>

#include <gpu/Texture.h>
#include <ktx/KTX.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules("*.warning=false\n*.debug=false\n*.critical=false");
        return true;
    }();
    (void)quiet;
    if (size < sizeof(ktx::Header)) {
        return 0;
    }
    // As a progressive loader sees it: the header and key-values of a file still arriving.
    ktx::KTXDescriptor descriptor;
    memcpy(&descriptor.header, data, sizeof(ktx::Header));
    descriptor.keyValues =
        ktx::KTX::readKeyValues(std::min<uint64_t>(descriptor.header.bytesOfKeyValueData, size - sizeof(ktx::Header)),
                                data + sizeof(ktx::Header));
    gpu::Texture::fromKtxDescriptor(descriptor);
    auto storage = std::make_shared<storage::MemoryStorage>(size, data);
    if (auto file = ktx::KTX::create(storage)) {
        gpu::Texture::fromKtxDescriptor(file->toDescriptor());
    }
    return 0;
}
