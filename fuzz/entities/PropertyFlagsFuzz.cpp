// Property flag fields and byte-count-coded integers head every entity record and edit message:
// decoding must stay inside the bytes, and what decodes must encode back to the same numbers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <ByteCountCoding.h>
#include <EntityPropertyFlags.h>

namespace {
template <typename T>
void checkByteCount(const uint8_t* data, int size) {
    T value = 0;
    const int consumed = ByteCountCoded<T>::decode(data, size, value);
    if (consumed == -1) {
        return;
    }
    if (consumed < 1 || consumed > size) {
        std::abort();
    }
    unsigned char encoded[ByteCountCoded<T>::MAX_BYTES];
    const int length = ByteCountCoded<T>::encode(value, encoded);
    T again = 0;
    if (ByteCountCoded<T>::decode(encoded, length, again) != length || again != value) {
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int length = int(size);
    EntityPropertyFlags flags;
    const bool whole = flags.decode(data, length);
    if (flags.encodedSize() > length || (whole && length > 0 && flags.encodedSize() < 1)) {
        std::abort();
    }
    if (whole && length > 0) {
        EntityPropertyFlags again;
        const QByteArray encoded = flags.encode();
        if (!again.decode(encoded) || !(again == flags)) {
            std::abort();
        }
    }
    checkByteCount<uint32_t>(data, length);
    checkByteCount<uint64_t>(data, length);
    return 0;
}
