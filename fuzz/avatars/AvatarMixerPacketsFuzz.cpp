// The avatar mixer's packets come from a server relaying other users: any sequence of bulk data,
// identities, kills and bulk traits must be read or refused without reading past a payload, and
// the map must stay within its limits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QtCore/QByteArray>

#include <AvatarData.h>
#include <AvatarHashMap.h>
#include <AvatarMixerLink.h>
#include <NLPacket.h>
#include <Node.h>
#include <NodeType.h>
#include <ReceivedMessage.h>

#include "QuietLogging.h"

namespace {

class QuietLink : public AvatarMixerLink {
public:
    bool isIgnoringNode(const QUuid& id) const override { return id.data1 == 0x1ead; }
    bool getRequestsDomainListData() const override { return false; }
    bool canViewAssetURLs() const override { return false; }
    bool hasActiveAvatarMixer() const override { return true; }
    bool sendToAvatarMixer(PacketType, const QByteArray&, bool, bool) override { return true; }
};

class FuzzMap : public AvatarHashMap {
public:
    explicit FuzzMap(AvatarMixerLink* link) : AvatarHashMap(nullptr, link) {}
    void deliver(uint8_t kind, const QByteArray& payload, const SharedNodePointer& mixer) {
        static const PacketType types[] = {PacketType::BulkAvatarData, PacketType::AvatarIdentity,
                                           PacketType::KillAvatar, PacketType::BulkAvatarTraits};
        const PacketType type = types[kind % 4];
        auto packet = NLPacket::create(type, -1, true);
        packet->write(payload);
        // The message takes the payload from the read position on, as a received packet's is.
        packet->seek(0);
        auto message = QSharedPointer<ReceivedMessage>::create(*packet);
        switch (type) {
        case PacketType::BulkAvatarData:
            processAvatarDataPacket(message, mixer);
            break;
        case PacketType::AvatarIdentity:
            processAvatarIdentityPacket(message, mixer);
            break;
        case PacketType::KillAvatar:
            processKillAvatar(message, mixer);
            break;
        default:
            processBulkAvatarTraits(message, mixer);
            break;
        }
        if (message->getPosition() > message->getSize()) {
            std::abort();
        }
    }
};

} // namespace

// Input: packets back to back, each a kind byte, a 16-bit length and that many payload bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quietZorbLogging();
    QuietLink link;
    FuzzMap map(&link);
    map.setReplicaCount(data && size > 0 ? data[0] % 3 : 0);
    SharedNodePointer mixer(new Node(QUuid::createUuid(), NodeType::AvatarMixer, SockAddr(), SockAddr()));
    size_t at = 1;
    while (at + 3 <= size) {
        const uint8_t kind = data[at];
        const size_t length = std::min<size_t>(size_t(data[at + 1]) | (size_t(data[at + 2]) << 8), size - at - 3);
        map.deliver(kind, QByteArray(reinterpret_cast<const char*>(data + at + 3), int(length)), mixer);
        at += 3 + length;
    }
    if (map.size() > AvatarHashMap::MAX_AVATARS * (1 + AvatarHashMap::MAX_REPLICAS_PER_AVATAR)) {
        std::abort();
    }
    return 0;
}
