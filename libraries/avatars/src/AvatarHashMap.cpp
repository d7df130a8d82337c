#include "AvatarHashMap.h"

#include <algorithm>

#include <QtCore/QDataStream>
#include <QtCore/QtEndian>

#include <LimitedNodeList.h>
#include <Node.h>
#include <NodeType.h>
#include <PacketReceiver.h>
#include <PerformanceTimer.h>
#include <ReceivedMessage.h>

#include "AvatarData.h"
#include "AvatarLogging.h"
#include "AvatarMixerLink.h"
#include "ClientTraitsHandler.h"
#include "ScriptAvatarData.h"

using namespace AvatarTraits;

namespace {

constexpr int UUID_BYTES = 16;

QUuid readUuid(ReceivedMessage& message) {
    return QUuid::fromRfc4122(message.read(UUID_BYTES));
}

void malformedTraits() {
    qCWarning(avatars) << "Malformed bulk trait packet, bailling";
}

} // namespace

// ---- Replicas

QVector<QUuid> AvatarReplicaTable::replicaIdsFor(const QUuid& parentID) const {
    QVector<QUuid> ids;
    auto found = _replicas.find(parentID);
    if (found != _replicas.end()) {
        for (const auto& replica : found->second) {
            ids.append(replica->getSessionUUID());
        }
    } else {
        for (int i = 0; i < _replicasPerAvatar; ++i) {
            ids.append(QUuid::createUuid());
        }
    }
    return ids;
}

void AvatarReplicaTable::linkReplica(const QUuid& parentID, const AvatarSharedPointer& replica) {
    if (parentID.isNull()) {
        return;
    }
    auto& list = _replicas[parentID];
    replica->setReplicaIndex(int(list.size()) + 1);
    list.push_back(replica);
}

std::vector<AvatarSharedPointer> AvatarReplicaTable::takeReplicas(const QUuid& parentID) {
    std::vector<AvatarSharedPointer> taken;
    auto found = _replicas.find(parentID);
    if (found != _replicas.end()) {
        taken.swap(found->second);
        _replicas.erase(found);
    }
    return taken;
}

std::vector<AvatarSharedPointer> AvatarReplicaTable::replicasOf(const QUuid& parentID) const {
    auto found = _replicas.find(parentID);
    return found == _replicas.end() ? std::vector<AvatarSharedPointer>() : found->second;
}

bool AvatarReplicaTable::hasReplicas(const QUuid& parentID) const {
    return _replicas.find(parentID) != _replicas.end();
}

// ---- The map

AvatarHashMap::AvatarHashMap(LimitedNodeList* nodeList, AvatarMixerLink* mixerLink)
    : _mixerLink(mixerLink), _nodeList(nodeList) {
    if (!nodeList) {
        return;
    }
    PacketReceiver& receiver = nodeList->getPacketReceiver();
    receiver.registerListener(PacketType::BulkAvatarData, PacketReceiver::makeSourcedListenerReference<AvatarHashMap>(
                                                              this, &AvatarHashMap::processAvatarDataPacket));
    receiver.registerListener(PacketType::KillAvatar, PacketReceiver::makeSourcedListenerReference<AvatarHashMap>(
                                                          this, &AvatarHashMap::processKillAvatar));
    receiver.registerListener(PacketType::AvatarIdentity, PacketReceiver::makeSourcedListenerReference<AvatarHashMap>(
                                                              this, &AvatarHashMap::processAvatarIdentityPacket));
    receiver.registerListener(PacketType::BulkAvatarTraits, PacketReceiver::makeSourcedListenerReference<AvatarHashMap>(
                                                                this, &AvatarHashMap::processBulkAvatarTraits));
    connect(nodeList, &LimitedNodeList::uuidChanged, this, &AvatarHashMap::sessionUUIDChanged);
    connect(nodeList, &LimitedNodeList::nodeKilled, this, [this](SharedNodePointer killedNode) {
        if (killedNode && killedNode->getType() == NodeType::AvatarMixer) {
            dropAllAvatars();
        }
    });
}

AvatarHashMap::~AvatarHashMap() = default;

int AvatarHashMap::size() const {
    QReadLocker locker(&_hashLock);
    return _avatarHash.size();
}

bool AvatarHashMap::isFromAvatarMixer(const SharedNodePointer& sendingNode) {
    return sendingNode && sendingNode->getType() == NodeType::AvatarMixer;
}

bool AvatarHashMap::isOwnSession(const QUuid& sessionUUID) const {
    if (_nodeList && _nodeList->getSessionUUID() == sessionUUID) {
        return true;
    }
    QReadLocker locker(&_hashLock);
    auto own = _avatarHash.constFind(QUuid());
    return own != _avatarHash.constEnd() && own.value()->getID() == sessionUUID;
}

bool AvatarHashMap::shouldKeepSession(const QUuid& sessionUUID) const {
    return !_mixerLink || !_mixerLink->isIgnoringNode(sessionUUID) || _mixerLink->getRequestsDomainListData();
}

QVector<QUuid> AvatarHashMap::getAvatarIdentifiers() {
    QReadLocker locker(&_hashLock);
    return _avatarHash.keys().toVector();
}

QVector<QUuid> AvatarHashMap::getAvatarsInRange(const glm::vec3& position, float rangeMeters) const {
    QHash<QUuid, AvatarSharedPointer> avatars;
    {
        QReadLocker locker(&_hashLock);
        avatars = _avatarHash;
    }
    QVector<QUuid> result;
    const float rangeSquared = rangeMeters * rangeMeters;
    for (const auto& avatar : avatars) {
        const glm::vec3 offset = avatar->getWorldPosition() - position;
        if (glm::dot(offset, offset) < rangeSquared) {
            result.append(avatar->getID());
        }
    }
    return result;
}

bool AvatarHashMap::isAvatarInRange(const glm::vec3& position, float range) {
    QHash<QUuid, AvatarSharedPointer> avatars;
    {
        QReadLocker locker(&_hashLock);
        avatars = _avatarHash;
    }
    for (const auto& avatar : avatars) {
        if (glm::length(avatar->getWorldPosition() - position) < range) {
            return true;
        }
    }
    return false;
}

int AvatarHashMap::countAvatarsInRange(const glm::vec3& position, float rangeMeters) const {
    return getAvatarsInRange(position, rangeMeters).size();
}

ScriptAvatarData* AvatarHashMap::getAvatar(QUuid avatarID) {
    return new ScriptAvatarData(resolveAvatar(avatarID));
}

AvatarSharedPointer AvatarHashMap::lookupAvatar(const QUuid& sessionUUID) const {
    QReadLocker locker(&_hashLock);
    return _avatarHash.value(sessionUUID);
}

AvatarSharedPointer AvatarHashMap::createAvatar(const QUuid& sessionUUID) {
    auto avatar = std::make_shared<AvatarData>();
    avatar->setSessionUUID(sessionUUID);
    return avatar;
}

AvatarSharedPointer AvatarHashMap::insertAvatar(const QUuid& sessionUUID, const QWeakPointer<Node>& mixer) {
    qCDebug(avatars) << "Adding avatar with sessionUUID " << sessionUUID << "to AvatarHashMap.";
    AvatarSharedPointer avatar = createAvatar(sessionUUID);
    avatar->setSessionUUID(sessionUUID);
    avatar->setOwningAvatarMixer(mixer);
    {
        QWriteLocker locker(&_hashLock);
        _avatarHash.insert(sessionUUID, avatar);
    }
    emit avatarAddedEvent(sessionUUID);
    return avatar;
}

AvatarSharedPointer AvatarHashMap::obtainAvatar(const QUuid& sessionUUID, const QWeakPointer<Node>& mixer,
                                                bool& isNew) {
    AvatarSharedPointer avatar = lookupAvatar(sessionUUID);
    if (avatar) {
        isNew = false;
        return avatar;
    }
    if (size() >= MAX_AVATARS) {
        isNew = false;
        return nullptr;
    }
    isNew = true;
    return insertAvatar(sessionUUID, mixer);
}

AvatarSharedPointer AvatarHashMap::readAvatarEntry(const QSharedPointer<ReceivedMessage>& message,
                                                   const SharedNodePointer& sendingNode) {
    const QUuid sessionUUID = readUuid(*message);
    const qint64 position = message->getPosition();
    const QByteArray view =
        QByteArray::fromRawData(message->getMessage().constData() + position, int(message->getSize() - position));
    auto consume = [&](int bytesRead) {
        // A reader that took nothing would loop forever on the same bytes.
        message->seek(bytesRead > 0 ? position + bytesRead : message->getSize());
    };

    const bool isSelf = !_previousOwnSessionId.isNull() && sessionUUID == _previousOwnSessionId;
    bool isNew = false;
    AvatarSharedPointer avatar;
    if (!isSelf && shouldKeepSession(sessionUUID) && !sessionUUID.isNull()) {
        avatar = obtainAvatar(sessionUUID, sendingNode.toWeakRef(), isNew);
    }
    if (!avatar) {
        qCDebug(avatars) << "Discarding received avatar data" << sessionUUID << (isSelf ? "(is self)" : "")
                         << "isIgnoringNode = " << !shouldKeepSession(sessionUUID);
        AvatarData scratch;
        consume(scratch.readFromBuffer(view));
        return std::make_shared<AvatarData>();
    }

    if (isNew) {
        avatar->setIsNewAvatar(true);
        const QVector<QUuid> replicaIDs = [&] {
            QReadLocker locker(&_hashLock);
            return _replicas.replicaIdsFor(sessionUUID);
        }();
        for (const QUuid& replicaID : replicaIDs) {
            AvatarSharedPointer replica = insertAvatar(replicaID, sendingNode.toWeakRef());
            replica->setIsNewAvatar(true);
            QWriteLocker locker(&_hashLock);
            _replicas.linkReplica(sessionUUID, replica);
        }
    }

    consume(avatar->readFromBuffer(view));
    std::vector<AvatarSharedPointer> replicas;
    {
        QReadLocker locker(&_hashLock);
        replicas = _replicas.replicasOf(sessionUUID);
    }
    for (const auto& replica : replicas) {
        replica->readFromBuffer(view);
    }
    return avatar;
}

void AvatarHashMap::processAvatarDataPacket(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode) {
    if (!isFromAvatarMixer(sendingNode)) {
        return;
    }
    PerformanceTimer timer("receiveAvatar");
    while (message->getBytesLeftToRead() >= UUID_BYTES) {
        readAvatarEntry(message, sendingNode);
    }
}

void AvatarHashMap::processAvatarIdentityPacket(QSharedPointer<ReceivedMessage> message,
                                                SharedNodePointer sendingNode) {
    if (!isFromAvatarMixer(sendingNode)) {
        return;
    }
    QDataStream stream(message->getMessage().mid(int(message->getPosition())));
    while (!stream.atEnd()) {
        QUuid identityUUID;
        stream.startTransaction();
        stream >> identityUUID;
        stream.rollbackTransaction();
        // A rollback leaves the stream marked as read past its end.
        stream.resetStatus();
        if (identityUUID.isNull()) {
            qCDebug(avatars) << "Refusing to process identity packet for null avatar ID";
            return;
        }
        QUuid key = identityUUID;
        {
            QReadLocker locker(&_hashLock);
            auto own = _avatarHash.constFind(QUuid());
            if (own != _avatarHash.constEnd() && own.value()->getID() == identityUUID) {
                key = QUuid();
            }
        }
        bool identityChanged = false;
        bool displayNameChanged = false;
        if (shouldKeepSession(identityUUID)) {
            AvatarSharedPointer avatar = lookupAvatar(key);
            if (!avatar && size() < MAX_AVATARS) {
                avatar = insertAvatar(key, sendingNode.toWeakRef());
            }
            if (avatar) {
                const qint64 start = stream.device()->pos();
                if (!avatar->readIdentity(stream, identityChanged, displayNameChanged)) {
                    return;
                }
                const qint64 end = stream.device()->pos();
                std::vector<AvatarSharedPointer> replicas;
                {
                    QReadLocker locker(&_hashLock);
                    replicas = _replicas.replicasOf(key);
                }
                for (const auto& replica : replicas) {
                    stream.device()->seek(start);
                    replica->readIdentity(stream, identityChanged, displayNameChanged);
                    stream.device()->seek(end);
                }
                continue;
            }
        }
        AvatarData scratch;
        if (!scratch.readIdentity(stream, identityChanged, displayNameChanged)) {
            return;
        }
    }
}

void AvatarHashMap::processKillAvatar(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode) {
    if (!isFromAvatarMixer(sendingNode) || message->getBytesLeftToRead() < UUID_BYTES + 1) {
        return;
    }
    const QUuid sessionUUID = readUuid(*message);
    uint8_t reason = 0;
    message->readPrimitive(&reason);
    // The own avatar lives under the null ID, and our own session is never another's to remove.
    if (sessionUUID.isNull() || isOwnSession(sessionUUID)) {
        return;
    }
    dropAvatar(sessionUUID, AvatarRemovalReason(reason));
}

void AvatarHashMap::dropAvatar(const QUuid& sessionUUID, AvatarRemovalReason reason) {
    std::vector<AvatarSharedPointer> removed;
    {
        QWriteLocker locker(&_hashLock);
        for (const auto& replica : _replicas.takeReplicas(sessionUUID)) {
            AvatarSharedPointer taken = _avatarHash.take(replica->getSessionUUID());
            if (taken) {
                removed.push_back(taken);
            }
        }
        AvatarSharedPointer avatar = _avatarHash.take(sessionUUID);
        if (avatar) {
            removed.push_back(avatar);
        }
    }
    for (const auto& avatar : removed) {
        onAvatarDropped(avatar, reason);
    }
}

void AvatarHashMap::dropAllAvatars() {
    QList<AvatarSharedPointer> removed;
    {
        QWriteLocker locker(&_hashLock);
        removed = _avatarHash.values();
        _avatarHash.clear();
    }
    for (const auto& avatar : removed) {
        onAvatarDropped(avatar, AvatarRemovalReason::Unspecified);
    }
}

void AvatarHashMap::onAvatarDropped(const AvatarSharedPointer& avatar, AvatarRemovalReason reason) {
    const QUuid id = avatar->getSessionUUID();
    {
        QWriteLocker locker(&_hashLock);
        _processedTraitVersions.remove(id);
    }
    qCDebug(avatars) << "Removed avatar with UUID" << id.toString(QUuid::WithoutBraces) << "from AvatarHashMap"
                     << int(reason);
    emit avatarRemovedEvent(id);
}

void AvatarHashMap::sessionUUIDChanged(const QUuid& sessionUUID, const QUuid& oldUUID) {
    _previousOwnSessionId = oldUUID;
    emit avatarSessionChangedEvent(sessionUUID, oldUUID);
}

void AvatarHashMap::setReplicaCount(int count) {
    _replicas.setReplicaCount(std::clamp(count, 0, MAX_REPLICAS_PER_AVATAR));
    for (const QUuid& id : getAvatarIdentifiers()) {
        if (!id.isNull()) {
            dropAvatar(id, AvatarRemovalReason::Unspecified);
        }
    }
}

void AvatarHashMap::processBulkAvatarTraits(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode) {
    if (!isFromAvatarMixer(sendingNode)) {
        return;
    }
    if (message->getBytesLeftToRead() < 8) {
        malformedTraits();
        return;
    }
    const QByteArray sequence = message->read(8);
    if (_mixerLink) {
        _mixerLink->sendToAvatarMixer(PacketType::BulkAvatarTraitsAck, sequence, true, false);
    }

    while (message->getBytesLeftToRead() > 0) {
        if (message->getBytesLeftToRead() < UUID_BYTES + 1) {
            malformedTraits();
            return;
        }
        const QUuid avatarID = readUuid(*message);
        bool isNew = false;
        AvatarSharedPointer avatar =
            avatarID.isNull() ? nullptr : obtainAvatar(avatarID, sendingNode.toWeakRef(), isNew);
        std::vector<AvatarSharedPointer> targets;
        if (avatar) {
            targets.push_back(avatar);
            QReadLocker locker(&_hashLock);
            for (const auto& replica : _replicas.replicasOf(avatarID)) {
                targets.push_back(replica);
            }
        }
        // Versions of an avatar we refused are kept aside so its records still parse.
        TraitVersions scratchVersions;
        auto versionsFor = [&]() -> TraitVersions& {
            return avatar ? _processedTraitVersions[avatarID] : scratchVersions;
        };

        int8_t type = 0;
        message->readPrimitive(&type);
        while (type != TraitListEnd) {
            if (message->getBytesLeftToRead() == 0) {
                return;
            }
            if (message->getBytesLeftToRead() < 4) {
                malformedTraits();
                return;
            }
            TraitVersion version = 0;
            message->readPrimitive(&version);
            version = qFromLittleEndian(version);
            const TraitType traitType = TraitType(type);
            const bool instanced = !isSimpleTrait(uint8_t(type));
            if (message->getBytesLeftToRead() < (instanced ? UUID_BYTES + 2 : 2)) {
                malformedTraits();
                return;
            }
            const QUuid instanceID = instanced ? readUuid(*message) : QUuid();
            TraitWireSize size = 0;
            message->readPrimitive(&size);
            size = qFromLittleEndian(size);
            if (size < DELETED_TRAIT_SIZE || size > message->getBytesLeftToRead()) {
                malformedTraits();
                return;
            }
            bool apply = false;
            {
                QWriteLocker locker(&_hashLock);
                TraitVersions& versions = versionsFor();
                TraitVersion* stored = nullptr;
                if (!instanced) {
                    // A simple value is never deleted; a record saying so is skipped.
                    stored = size >= 0 ? &versions.simple(traitType) : nullptr;
                } else if (versions.hasInstance(traitType, instanceID) ||
                           versions.instanceCount(traitType) < MAX_RECEIVED_INSTANCES_PER_TYPE) {
                    stored = &versions.instance(traitType, instanceID);
                }
                if (stored && version > *stored) {
                    *stored = version;
                    apply = true;
                }
            }
            if (!apply) {
                message->seek(message->getPosition() + std::max<int>(size, 0));
            } else if (!instanced) {
                const QByteArray value = message->read(size);
                for (const auto& target : targets) {
                    target->applyTrait(traitType, value);
                }
            } else if (size == DELETED_TRAIT_SIZE) {
                for (const auto& target : targets) {
                    target->applyTraitInstanceDeletion(traitType, instanceID);
                }
            } else {
                const QByteArray value = message->read(size);
                for (const auto& target : targets) {
                    target->applyTraitInstance(traitType, instanceID, value);
                }
            }
            if (message->getBytesLeftToRead() == 0) {
                return;
            }
            message->readPrimitive(&type);
        }
    }
}
