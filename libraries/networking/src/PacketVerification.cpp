// The node list's filter over every received data packet: version, sender and HMAC, each mismatch
// reported once per sender and type.

#include <map>

#include <QtCore/QDebug>
#include <QtCore/QMultiHash>

#include "LimitedNodeList.h"
#include "LogHandler.h"
#include "NetworkLogging.h"
#include "VariantConversions.h"
#include "udt/Packet.h"

namespace {

const QHash<PacketType, PacketType>& replicatedPacketMapping() {
    static const QHash<PacketType, PacketType> mapping{
        {PacketType::MicrophoneAudioNoEcho, PacketType::ReplicatedMicrophoneAudioNoEcho},
        {PacketType::MicrophoneAudioWithEcho, PacketType::ReplicatedMicrophoneAudioWithEcho},
        {PacketType::InjectAudio, PacketType::ReplicatedInjectAudio},
        {PacketType::SilentAudioFrame, PacketType::ReplicatedSilentAudioFrame},
        {PacketType::AvatarIdentity, PacketType::ReplicatedAvatarIdentity},
        {PacketType::KillAvatar, PacketType::ReplicatedKillAvatar},
        {PacketType::BulkAvatarData, PacketType::ReplicatedBulkAvatarData},
    };
    return mapping;
}

bool isReplicatedPacketType(PacketType type) {
    static const QSet<PacketType> replicated = [] {
        QSet<PacketType> types;
        for (PacketType value : replicatedPacketMapping()) {
            types.insert(value);
        }
        return types;
    }();
    return replicated.contains(type);
}

const QSet<PacketType>& domainSourcedPacketTypes() {
    static const QSet<PacketType> types{PacketType::AssetMappingOperation, PacketType::AssetGet,
                                        PacketType::AssetUpload};
    return types;
}

const QSet<PacketType>& domainUnverifiedReplyTypes() {
    static const QSet<PacketType> types{PacketType::AssetMappingOperationReply, PacketType::AssetGetReply,
                                        PacketType::AssetUploadReply};
    return types;
}

// Each call site keeps its own repeated-message slot, so a flood is printed once and then counted.
void reportRepeated(int& slot, const QString& message) {
    if (!networking().isDebugEnabled()) {
        return;
    }
    if (slot < 0) {
        slot = LogHandler::instance().newRepeatedMessageId();
    }
    const QMessageLogContext context("libraries/networking/src/LimitedNodeList", 0,
                                     "packetSourceAndHashMatchAndTrackBandwidth", networking().categoryName());
    LogHandler::instance().printRepeatedMessage(slot, QtDebugMsg, context, message);
}

QString describe(PacketType type) {
    QString text;
    QDebug(&text).noquote() << type;
    return text.trimmed();
}

} // namespace

bool LimitedNodeList::verifyIncomingPacket(const udt::Packet& packet) {
    return packetVersionMatch(packet) && packetSourceAndHashMatchAndTrackBandwidth(packet);
}

bool LimitedNodeList::packetVersionMatch(const udt::Packet& packet) {
    const PacketType type = NLPacket::typeInHeader(packet);
    const PacketVersion version = NLPacket::versionInHeader(packet);
    const PacketVersion expected = versionForPacketType(type);
    if (version == expected) {
        return true;
    }
    static QMultiHash<SockAddr, PacketType> unsourcedReported;
    static QMultiHash<QUuid, PacketType> sourcedReported;

    const SockAddr& sender = packet.getSenderSockAddr();
    QString senderText;
    QUuid senderUUID;
    bool reportedBefore = false;
    if (isUnsourcedPacketType(type)) {
        reportedBefore = unsourcedReported.contains(sender, type);
        if (!reportedBefore) {
            unsourcedReported.insert(sender, type);
            senderText = QString("%1:%2").arg(sender.getAddress().toString()).arg(sender.getPort());
        }
    } else if (SharedNodePointer node = nodeWithLocalID(NLPacket::sourceIDInHeader(packet))) {
        senderUUID = node->getUUID();
        reportedBefore = sourcedReported.contains(senderUUID, type);
        if (!reportedBefore) {
            sourcedReported.insert(senderUUID, type);
            senderText = uuidStringWithoutCurlyBraces(senderUUID);
        }
    }
    if (reportedBefore) {
        return false;
    }
    qCDebug(networking) << "Packet version mismatch on" << type << "- Sender" << senderText << "sent" << int(version)
                        << "but" << int(expected) << "expected.";
    Q_EMIT packetVersionMismatch(type, sender, senderUUID);
    return false;
}

bool LimitedNodeList::packetSourceAndHashMatchAndTrackBandwidth(const udt::Packet& packet) {
    static int unknownUpstreamSlot = -1;
    static int unknownNodeSlot = -1;
    const PacketType type = NLPacket::typeInHeader(packet);
    const SockAddr& sender = packet.getSenderSockAddr();

    if (isUnsourcedPacketType(type)) {
        if (!isReplicatedPacketType(type)) {
            return true;
        }
        bool fromUpstream = false;
        eachNode([&](const SharedNodePointer& node) {
            fromUpstream =
                fromUpstream || (NodeType::isUpstreamType(node->getType()) && node->getPublicSocket() == sender);
        });
        if (fromUpstream) {
            return true;
        }
        reportRepeated(unknownUpstreamSlot, QString("Replicated packet of type %1 received from unknown upstream %2")
                                                .arg(describe(type), sender.toString()));
        return false;
    }

    const NLPacket::LocalID sourceID = NLPacket::sourceIDInHeader(packet);
    const SharedNodePointer node = nodeWithLocalID(sourceID);
    if (!node) {
        if (!actsAsDomainServer() && sourceID == currentDomainLocalID() && sender == currentDomainSockAddr() &&
            domainSourcedPacketTypes().contains(type)) {
            return true;
        }
        reportRepeated(
            unknownNodeSlot,
            QString("Packet of type %1 received from unknown node with Local ID %2").arg(describe(type)).arg(sourceID));
        return false;
    }

    const bool verify = !isUnverifiedPacketType(type) && _hmacEnabled &&
                        !(actsAsDomainServer() && domainUnverifiedReplyTypes().contains(type));
    if (verify) {
        const QByteArray actual = NLPacket::verificationHashInHeader(packet);
        HMACAuth* hmac = node->getAuthenticateHash();
        const QByteArray expected = hmac ? NLPacket::computeVerificationHash(packet, *hmac) : QByteArray();
        if (!hmac || expected != actual) {
            static std::multimap<QUuid, PacketType> hashReported;
            const QUuid senderUUID = node->getUUID();
            auto range = hashReported.equal_range(senderUUID);
            const bool reported =
                std::any_of(range.first, range.second, [type](const auto& entry) { return entry.second == type; });
            if (!reported) {
                qCDebug(networking) << "Packet hash mismatch on" << type << "- Sender" << senderUUID;
                qCDebug(networking) << "Packet len:" << packet.getDataSize() << "Expected hash:" << expected.toHex()
                                    << "Actual:" << actual.toHex();
                hashReported.emplace(senderUUID, type);
            }
            return false;
        }
    }
    noteHeardFrom(*node);
    return true;
}
