#pragma once

// A stand-in audio mixer for the client tests: its node, and every packet the client sent it.

#include <QtCore/QByteArray>
#include <QtCore/QVector>

#include <AudioFrameSender.h>
#include <Node.h>

#include "../audio/AudioPacketFixtures.h"

struct SentPacket {
    PacketType type;
    QByteArray payload;
};

struct FakeMixer {
    SharedNodePointer node{new Node(QUuid::createUuid(), 'M', SockAddr(), SockAddr())};
    bool present{true};
    QVector<SentPacket> sent;

    AudioFrameRoute route() {
        return {[this] { return present ? node : SharedNodePointer(); },
                [this](NLPacket& packet, const SharedNodePointer& to) {
                    QCOMPARE(to, node);
                    sent.push_back({packet.getType(), QByteArray(packet.getPayload(), int(packet.getPayloadSize()))});
                }};
    }
};

inline QSharedPointer<ReceivedMessage> shared(std::unique_ptr<ReceivedMessage> message) {
    return QSharedPointer<ReceivedMessage>(message.release());
}
