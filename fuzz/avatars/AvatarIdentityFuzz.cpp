// Identity records come from other users through the mixer: any bytes must read whole and apply,
// or change nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>
#include <QtCore/QDataStream>

#include <AvatarData.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QDataStream stream(bytes);
    AvatarData avatar;
    bool identityUpdated = false;
    bool nameUpdated = false;
    // Records follow one another in a packet list; read until one does not read whole.
    while (avatar.readIdentity(stream, identityUpdated, nameUpdated)) {
        if (avatar.getDisplayName().size() > MAX_DISPLAY_NAME_LENGTH ||
            avatar.getIdentitySequence() > IDENTITY_SEQUENCE_MASK || avatar.getIdentitySequence() < 0) {
            std::abort();
        }
    }
    return 0;
}
