// Requests about other people and the session (ignore, mute, kick, gains, ignore radius, path and
// user-name queries, statistics), and their replay to a mixer that (re)connects.

#include <cmath>
#include <cstring>

#include <QtCore/QJsonDocument>
#include <QtCore/QThread>

#include "NLPacketList.h"
#include "NetworkLogging.h"
#include "NodeList.h"
#include "ReceivedMessage.h"
#include "VariantConversions.h"

namespace {
bool isMixer(const SharedNodePointer& node) {
    return node->getType() == NodeType::AudioMixer || node->getType() == NodeType::AvatarMixer;
}

float floatFromBits(quint32 bits) {
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// Two steps per dB with 0 dB at 195, from a polynomial base-2 logarithm of the linear gain.
quint8 packGainToByte(float gain) {
    quint32 bits;
    memcpy(&bits, &gain, sizeof(bits));
    const int exponent = int((bits >> 23) & 0xFF) - 127;
    const float mantissa = floatFromBits((bits & 0x007FFFFF) | 0x3F800000) - 1.0f;
    // log2(1 + m) on [0, 1), cubic fit.
    const float log2Gain = float(exponent) + mantissa * (1.4425449f + mantissa * (-0.6998996f + mantissa * 0.2579878f));
    const int packed = int(195.0f + 12.0412f * log2Gain + 0.5f);
    return quint8(std::clamp(packed, 0, 255));
}
} // namespace

quint8 NodeList::encodeGain(float gainInDB) {
    const float x = gainInDB / floatFromBits(0x40C0A8C1) + floatFromBits(0x42FE0000);
    const qint32 i = qint32(x);
    const float scale = floatFromBits(quint32(std::max(i, 0)) << 23);
    const float f = x - float(i);
    const float amplitude =
        scale * ((((floatFromBits(0x3C5E18ED) * f + floatFromBits(0x3D551FE5)) * f + floatFromBits(0x3E772C42)) * f +
                  floatFromBits(0x3F316A8E)) *
                     f +
                 floatFromBits(0x3F800000));
    return packGainToByte(amplitude);
}

void NodeList::ignoreNodeBySessionID(const QUuid& nodeID, bool ignoreEnabled) {
    if (nodeID.isNull() || nodeID == getSessionUUID()) {
        qWarning() << "NodeList::ignoreNodeBySessionID called with an invalid ID or an ID which matches the current "
                      "session ID.";
        return;
    }
    eachMatchingNode(isMixer, [&](const SharedNodePointer& mixer) {
        auto packet = NLPacket::create(PacketType::NodeIgnoreRequest, 17, true);
        packet->writePrimitive(quint8(ignoreEnabled));
        packet->write(nodeID.toRfc4122());
        qCDebug(networking) << "Sending packet to"
                            << (mixer->getType() == NodeType::AudioMixer ? "AudioMixer" : "AvatarMixer") << "to"
                            << (ignoreEnabled ? "ignore" : "unignore") << "node"
                            << uuidStringWithoutCurlyBraces(nodeID);
        sendPacket(std::move(packet), *mixer);
    });
    if (ignoreEnabled) {
        {
            QWriteLocker locker(&_ignoredSetLock);
            _ignoredNodeIDs.insert(nodeID);
        }
        {
            QWriteLocker locker(&_personalMutedSetLock);
            _personalMutedNodeIDs.insert(nodeID);
        }
    } else {
        forgetIgnoredAndMuted(nodeID);
    }
    Q_EMIT ignoredNode(nodeID, ignoreEnabled);
}

bool NodeList::isIgnoringNode(const QUuid& nodeID) const {
    QReadLocker locker(&_ignoredSetLock);
    return _ignoredNodeIDs.contains(nodeID);
}

void NodeList::personalMuteNodeBySessionID(const QUuid& nodeID, bool muteEnabled) {
    if (nodeID.isNull() || nodeID == getSessionUUID()) {
        qWarning() << "NodeList::personalMuteNodeBySessionID called with an invalid ID or an ID which matches the "
                      "current session ID.";
        return;
    }
    SharedNodePointer audioMixer = soloNodeOfType(NodeType::AudioMixer);
    if (!audioMixer) {
        qWarning() << "Couldn't find audio mixer to send node personal mute request";
        return;
    }
    if (isIgnoringNode(nodeID)) {
        qCDebug(networking) << "You can't personally mute or unmute a node you're already ignoring.";
        return;
    }
    auto packet = NLPacket::create(PacketType::NodeIgnoreRequest, 17, true);
    packet->writePrimitive(quint8(muteEnabled));
    packet->write(nodeID.toRfc4122());
    qCDebug(networking) << "Sending Personal Mute Packet to" << (muteEnabled ? "mute" : "unmute") << "node"
                        << uuidStringWithoutCurlyBraces(nodeID);
    sendPacket(std::move(packet), *audioMixer);
    QWriteLocker locker(&_personalMutedSetLock);
    if (muteEnabled) {
        _personalMutedNodeIDs.insert(nodeID);
    } else {
        _personalMutedNodeIDs.remove(nodeID);
    }
}

bool NodeList::isPersonalMutingNode(const QUuid& nodeID) const {
    QReadLocker locker(&_personalMutedSetLock);
    return _personalMutedNodeIDs.contains(nodeID);
}

void NodeList::forgetIgnoredAndMuted(const QUuid& nodeID) {
    if (nodeID.isNull() || nodeID == getSessionUUID()) {
        return;
    }
    {
        QWriteLocker locker(&_ignoredSetLock);
        _ignoredNodeIDs.remove(nodeID);
    }
    QWriteLocker locker(&_personalMutedSetLock);
    _personalMutedNodeIDs.remove(nodeID);
}

void NodeList::kickNodeBySessionID(const QUuid& nodeID, unsigned int banFlags) {
    if (nodeID.isNull() || nodeID == getSessionUUID()) {
        qWarning() << "NodeList::kickNodeBySessionID called with an invalid ID or an ID which matches the current "
                      "session ID.";
        return;
    }
    if (!getPermissions().can(NodePermissions::Permission::canKick)) {
        qWarning() << "You do not have permissions to kick in this domain."
                   << "Request to kick node" << uuidStringWithoutCurlyBraces(nodeID) << "will not be sent";
        return;
    }
    auto packet = NLPacket::create(PacketType::NodeKickRequest, 20, true);
    packet->write(nodeID.toRfc4122());
    packet->writePrimitive(quint32(banFlags));
    qCDebug(networking) << "Sending packet to kick node" << uuidStringWithoutCurlyBraces(nodeID);
    sendPacket(std::move(packet), _domainHandler.getSockAddr());
}

void NodeList::muteNodeBySessionID(const QUuid& nodeID) {
    if (nodeID.isNull() || nodeID == getSessionUUID()) {
        qWarning() << "NodeList::muteNodeBySessionID called with an invalid ID or an ID which matches the current "
                      "session ID.";
        return;
    }
    if (!getPermissions().can(NodePermissions::Permission::canKick)) {
        qWarning() << "You do not have permissions to mute in this domain."
                   << "Request to mute node" << uuidStringWithoutCurlyBraces(nodeID) << "will not be sent";
        return;
    }
    SharedNodePointer audioMixer = soloNodeOfType(NodeType::AudioMixer);
    if (!audioMixer) {
        qWarning() << "Couldn't find audio mixer to send node mute request";
        return;
    }
    auto packet = NLPacket::create(PacketType::NodeMuteRequest, 16, true);
    packet->write(nodeID.toRfc4122());
    qCDebug(networking) << "Sending packet to mute node" << uuidStringWithoutCurlyBraces(nodeID);
    sendPacket(std::move(packet), *audioMixer);
}

void NodeList::setAvatarGain(const QUuid& nodeID, float gain) {
    if (nodeID.isNull()) {
        _avatarGain.exchange(gain);
    }
    if (nodeID == getSessionUUID()) {
        qWarning() << "NodeList::setAvatarGain called with an ID which matches the current session ID:" << nodeID;
        return;
    }
    SharedNodePointer audioMixer = soloNodeOfType(NodeType::AudioMixer);
    if (!audioMixer) {
        qWarning() << "Couldn't find audio mixer to send set gain request";
        return;
    }
    auto packet = NLPacket::create(PacketType::PerAvatarGainSet, 20, true);
    packet->write(nodeID.toRfc4122());
    packet->writePrimitive(encodeGain(gain));
    if (nodeID.isNull()) {
        qCDebug(networking) << "Sending Set PRIMARY Avatar Gain packet with Gain:" << gain;
        sendPacket(std::move(packet), *audioMixer);
    } else {
        qCDebug(networking) << "Sending Set Avatar Gain packet with UUID:" << uuidStringWithoutCurlyBraces(nodeID)
                            << "Gain:" << gain;
        sendPacket(std::move(packet), *audioMixer);
        QWriteLocker locker(&_avatarGainMapLock);
        _avatarGainMap.insert(nodeID, gain);
    }
}

float NodeList::getAvatarGain(const QUuid& nodeID) {
    if (nodeID.isNull()) {
        return _avatarGain;
    }
    QReadLocker locker(&_avatarGainMapLock);
    return _avatarGainMap.value(nodeID, 0.0f);
}

void NodeList::setInjectorGain(float gain) {
    _injectorGain.exchange(gain);
    SharedNodePointer audioMixer = soloNodeOfType(NodeType::AudioMixer);
    if (!audioMixer) {
        qWarning() << "Couldn't find audio mixer to send set gain request";
        return;
    }
    auto packet = NLPacket::create(PacketType::InjectorGainSet, 4, true);
    packet->writePrimitive(encodeGain(gain));
    qCDebug(networking) << "Sending Set Injector Gain packet with Gain:" << gain;
    sendPacket(std::move(packet), *audioMixer);
}

bool NodeList::getIgnoreRadiusEnabled() const {
    return _ignoreRadiusEnabled;
}

void NodeList::setIgnoreRadiusEnabled(bool enabled) {
    const bool old = _ignoreRadiusEnabled.exchange(enabled);
    eachMatchingNode(isMixer, [this](const SharedNodePointer& mixer) { sendIgnoreRadiusState(mixer); });
    if (old != enabled) {
        Q_EMIT ignoreRadiusEnabledChanged(enabled);
    }
}

void NodeList::sendIgnoreRadiusState(const SharedNodePointer& destinationNode) {
    auto packet = NLPacket::create(PacketType::RadiusIgnoreRequest, 5, true);
    packet->writePrimitive(quint8(_ignoreRadiusEnabled.load()));
    sendPacket(std::move(packet), *destinationNode);
}

void NodeList::setRequestsDomainListData(bool requested) {
    if (_requestsDomainListData == requested) {
        return;
    }
    eachMatchingNode(isMixer, [requested, this](const SharedNodePointer& mixer) {
        auto packet = NLPacket::create(PacketType::RequestsDomainListData, 1, true);
        packet->writePrimitive(quint8(requested));
        sendPacket(std::move(packet), *mixer);
    });
    _requestsDomainListData = requested;
}

void NodeList::maybeSendIgnoreSetToNode(SharedNodePointer node) {
    const bool audio = node->getType() == NodeType::AudioMixer;
    if (!audio && node->getType() != NodeType::AvatarMixer) {
        return;
    }
    QReadWriteLock& lock = audio ? _personalMutedSetLock : _ignoredSetLock;
    {
        QReadLocker locker(&lock);
        const QSet<QUuid>& ids = audio ? _personalMutedNodeIDs : _ignoredNodeIDs;
        if (!ids.isEmpty()) {
            auto list = NLPacketList::create(PacketType::NodeIgnoreRequest, QByteArray(), true, true);
            list->writePrimitive(quint8(true));
            for (const QUuid& id : ids) {
                list->write(id.toRfc4122());
            }
            sendPacketList(std::move(list), *node);
        }
    }
    sendIgnoreRadiusState(node);
    if (audio) {
        if (_avatarGain != 0.0f) {
            setAvatarGain(QUuid(), _avatarGain);
        }
        if (_injectorGain != 0.0f) {
            setInjectorGain(_injectorGain);
        }
    }
}

void NodeList::handleDSPathQuery(const QString& newPath) {
    if (_domainHandler.getURL().scheme() == NetworkingConstants::SCHEME_ZORB) {
        if (!_domainHandler.getIP().isNull()) {
            sendPathQuery(newPath);
        } else {
            _domainHandler.setPendingPath(newPath);
        }
        return;
    }
    if (!_domainHandler.isConnected()) {
        _domainHandler.setPendingPath(newPath);
        return;
    }
    const auto& address = _domainHandler.addressLink();
    if (!newPath.isEmpty() && address.goToViewpointForPath) {
        address.goToViewpointForPath(_domainHandler.viewpointForNamedPath(newPath), newPath);
    }
}

void NodeList::sendPendingDSPathQuery() {
    const QString pendingPath = _domainHandler.getPendingPath();
    if (pendingPath.isEmpty()) {
        return;
    }
    if (_domainHandler.getURL().scheme() == NetworkingConstants::SCHEME_ZORB) {
        qCDebug(networking) << "Attempting to send pending query to DS for path" << pendingPath;
        sendPathQuery(pendingPath);
    } else {
        const auto& address = _domainHandler.addressLink();
        if (address.goToViewpointForPath) {
            address.goToViewpointForPath(_domainHandler.viewpointForNamedPath(pendingPath), pendingPath);
        }
    }
    _domainHandler.clearPendingPath();
}

void NodeList::sendPathQuery(const QString& newPath) {
    if (_domainHandler.getIP().isNull()) {
        return;
    }
    const QByteArray path = newPath.toUtf8();
    const int capacity = NLPacket::maxPayloadSize(PacketType::DomainServerPathQuery);
    if (path.size() + 2 >= capacity) {
        qCDebug(networking) << "Path" << newPath
                            << "would make PacketType::DomainServerPathQuery packet > MAX_PACKET_SIZE."
                            << "Will not send query.";
        return;
    }
    auto packet = NLPacket::create(PacketType::DomainServerPathQuery, -1, true);
    packet->writePrimitive(quint16(path.size()));
    packet->write(path);
    qCDebug(networking) << "Sending a path query packet for path" << newPath << "to keephall at"
                        << _domainHandler.getSockAddr();
    sendPacket(std::move(packet), _domainHandler.getSockAddr());
}

void NodeList::processDomainServerPathResponse(QSharedPointer<ReceivedMessage> message) {
    if (!_domainHandler.isDomainServerAddress(message->getSenderSockAddr())) {
        return;
    }
    quint16 pathSize = 0;
    if (message->readPrimitive(&pathSize) != 2 || message->getBytesLeftToRead() < pathSize) {
        qCDebug(networking) << "Could not read query path from DomainServerPathQueryResponse. Bailing.";
        noteMalformed(PacketType::DomainServerPathResponse);
        return;
    }
    const QString path = QString::fromUtf8(message->read(pathSize));
    quint16 viewpointSize = 0;
    if (message->readPrimitive(&viewpointSize) != 2 || message->getBytesLeftToRead() < viewpointSize) {
        qCDebug(networking) << "Could not read resulting viewpoint from DomainServerPathQueryReponse. Bailing";
        noteMalformed(PacketType::DomainServerPathResponse);
        return;
    }
    const QString viewpoint = QString::fromUtf8(message->read(viewpointSize));
    const auto& address = _domainHandler.addressLink();
    if (!path.isEmpty() && address.goToViewpointForPath && address.goToViewpointForPath(viewpoint, path)) {
        qCDebug(networking) << "Going to viewpoint" << viewpoint << "which was the lookup result for path" << path;
    } else {
        qCDebug(networking) << "Could not go to viewpoint" << viewpoint << "which was the lookup result for path"
                            << path;
    }
}

qint64 NodeList::requestUsernameFromSessionID(const QUuid& nodeID) {
    auto packet = NLPacket::create(PacketType::UsernameFromIDRequest, 16, true);
    packet->write((nodeID.isNull() ? getSessionUUID() : nodeID).toRfc4122());
    qCDebug(networking) << "Sending packet to get username/fingerprint/admin status of node"
                        << uuidStringWithoutCurlyBraces(nodeID);
    return sendPacket(std::move(packet), _domainHandler.getSockAddr());
}

void NodeList::processUsernameFromIDReply(QSharedPointer<ReceivedMessage> message) {
    if (!_domainHandler.isDomainServerAddress(message->getSenderSockAddr())) {
        return;
    }
    const QByteArray& data = message->getMessage();
    if (data.size() < 16 + 4) {
        noteMalformed(PacketType::UsernameFromIDReply);
        return;
    }
    const QUuid nodeID = QUuid::fromRfc4122(data.left(16));
    message->seek(16);
    quint32 nameSize = 0;
    message->readPrimitive(&nameSize);
    if (qint64(nameSize) + 16 + 1 > message->getBytesLeftToRead()) {
        noteMalformed(PacketType::UsernameFromIDReply);
        return;
    }
    const QString username = QString::fromUtf8(message->read(nameSize));
    const QUuid fingerprint = QUuid::fromRfc4122(message->read(16));
    quint8 isAdmin = 0;
    message->readPrimitive(&isAdmin);
    const QString nodeText = nodeID.toString();
    const QString fingerprintText = fingerprint.toString();
    qCDebug(networking) << "Got username" << username << "and machine fingerprint" << fingerprintText << "for node"
                        << nodeText << ". isAdmin:" << bool(isAdmin);
    Q_EMIT usernameFromIDReply(nodeText, username, fingerprintText, isAdmin != 0);
}

qlonglong NodeList::sendStats(QJsonObject statsObject, SockAddr destination) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "sendStats", Qt::QueuedConnection, Q_ARG(QJsonObject, statsObject),
                                  Q_ARG(SockAddr, destination));
        return 0;
    }
    auto list = NLPacketList::create(PacketType::NodeJsonStats, QByteArray(), true, true);
    list->write(QJsonDocument(statsObject).toBinaryData());
    sendPacketList(std::move(list), destination);
    return 0;
}

qlonglong NodeList::sendStatsToDomainServer(QJsonObject statsObject) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "sendStatsToDomainServer", Qt::QueuedConnection,
                                  Q_ARG(QJsonObject, statsObject));
        return 0;
    }
    return sendStats(statsObject, _domainHandler.getSockAddr());
}
