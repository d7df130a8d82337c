#pragma once

// A node list with an avatar mixer and another node, a recording mixer link, and payload builders
// for the mixer's packets, so the avatar map is fed through the packet receiver as in the program.

#include <cstring>
#include <memory>

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QtEndian>

#include <AvatarMixerLink.h>
#include <LimitedNodeList.h>
#include <NLPacket.h>
#include <NodeType.h>
#include <PacketReceiver.h>
#include <udt/Packet.h>

namespace avatar_test {

constexpr NLPacket::LocalID MIXER_ID = 11;
constexpr NLPacket::LocalID OTHER_NODE_ID = 12;

class FakeMixerLink : public AvatarMixerLink {
public:
    struct Sent {
        PacketType type;
        QByteArray payload;
        bool reliable;
        bool list;
    };
    bool isIgnoringNode(const QUuid& sessionID) const override { return ignored.contains(sessionID); }
    bool getRequestsDomainListData() const override { return requestsDomainListData; }
    bool canViewAssetURLs() const override { return true; }
    bool hasActiveAvatarMixer() const override { return mixerActive; }
    bool sendToAvatarMixer(PacketType type, const QByteArray& payload, bool reliable, bool list) override {
        if (!mixerActive) {
            return false;
        }
        sent.append({type, payload, reliable, list});
        return true;
    }

    QSet<QUuid> ignored;
    bool requestsDomainListData{false};
    bool mixerActive{true};
    QList<Sent> sent;
};

class ClientNodeList : public LimitedNodeList {
public:
    ClientNodeList() {
        mixer = insertOrUpdateNode(QUuid::createUuid(), NodeType::AvatarMixer, address(1001), address(2001), MIXER_ID);
        other =
            insertOrUpdateNode(QUuid::createUuid(), NodeType::AudioMixer, address(1002), address(2002), OTHER_NODE_ID);
    }
    bool actsAsDomainServer() const override { return false; }
    static SockAddr address(quint16 port) {
        return SockAddr(SocketType::UDP, QHostAddress(QHostAddress::LocalHost), port);
    }
    // Hands the payload to the receiver as if it had arrived from that node.
    void deliver(PacketType type, const QByteArray& payload, NLPacket::LocalID source = MIXER_ID) {
        auto packet = NLPacket::create(type, -1, true);
        packet->writeSourceID(source);
        packet->write(payload);
        std::unique_ptr<char[]> bytes(new char[size_t(packet->getDataSize())]);
        memcpy(bytes.get(), packet->getData(), size_t(packet->getDataSize()));
        getPacketReceiver().receivePacket(
            udt::Packet::fromReceivedPacket(std::move(bytes), packet->getDataSize(), address(1001)));
    }

    SharedNodePointer mixer;
    SharedNodePointer other;
};

template <typename T>
void appendLE(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, int(sizeof(T)));
}

inline QByteArray killPayload(const QUuid& id, uint8_t reason) {
    QByteArray payload = id.toRfc4122();
    payload.append(char(reason));
    return payload;
}

// One record of a bulk traits block: simple when id is null.
inline QByteArray traitRecord(int8_t type, int32_t version, const QByteArray& value, const QUuid& id = QUuid(),
                              bool deleted = false) {
    QByteArray out;
    out.append(char(type));
    appendLE<int32_t>(out, version);
    if (!id.isNull()) {
        out.append(id.toRfc4122());
    }
    appendLE<int16_t>(out, deleted ? int16_t(-1) : int16_t(value.size()));
    if (!deleted) {
        out.append(value);
    }
    return out;
}

inline QByteArray traitsBlock(const QUuid& avatar, const QByteArray& records) {
    return avatar.toRfc4122() + records + QByteArray(1, char(0xFF));
}

inline QByteArray bulkTraits(uint64_t sequence, const QByteArray& blocks) {
    QByteArray out;
    appendLE<uint64_t>(out, sequence);
    return out + blocks;
}

} // namespace avatar_test
