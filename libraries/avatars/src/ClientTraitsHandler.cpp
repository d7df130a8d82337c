#include "ClientTraitsHandler.h"

#include <cstring>

#include <QtCore/QtEndian>

#include <LimitedNodeList.h>
#include <Node.h>
#include <NodeType.h>
#include <PacketReceiver.h>
#include <ReceivedMessage.h>

#include "AvatarData.h"
#include "AvatarLogging.h"
#include "AvatarMixerLink.h"

using namespace AvatarTraits;

namespace {

template <typename T>
void appendLittleEndian(QByteArray& out, T value) {
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, int(sizeof(T)));
}

} // namespace

namespace AvatarTraits {

int writeSimpleTrait(TraitType type, QByteArray& out, const AvatarData& avatar) {
    const QByteArray value = avatar.packSimpleTrait(type);
    if (value.size() > MAXIMUM_TRAIT_SIZE) {
        qCWarning(avatars) << "Refusing to pack simple trait" << type << "of size" << value.size()
                           << "bytes since it exceeds the maximum size" << MAXIMUM_TRAIT_SIZE << "bytes";
        return 0;
    }
    out.append(char(type));
    appendLittleEndian<TraitWireSize>(out, TraitWireSize(value.size()));
    out.append(value);
    return 1 + 2 + value.size();
}

int writeTraitInstance(TraitType type, const QUuid& id, QByteArray& out, const AvatarData& avatar) {
    const QByteArray value = avatar.packInstanceBytes(type, id);
    if (value.size() > MAXIMUM_TRAIT_SIZE) {
        qCWarning(avatars) << "Refusing to pack instanced trait" << type << "of size" << value.size()
                           << "bytes since it exceeds the maximum size " << MAXIMUM_TRAIT_SIZE << "bytes";
        return 0;
    }
    out.append(char(type));
    out.append(id.toRfc4122());
    if (value.isNull()) {
        appendLittleEndian<TraitWireSize>(out, DELETED_TRAIT_SIZE);
        return 1 + 16 + 2;
    }
    appendLittleEndian<TraitWireSize>(out, TraitWireSize(value.size()));
    out.append(value);
    return 1 + 16 + 2 + value.size();
}

int writeTraitInstanceDeletion(TraitType type, const QUuid& id, QByteArray& out, TraitVersion version) {
    int written = 1;
    out.append(char(type));
    if (version > 0) {
        appendLittleEndian<TraitVersion>(out, version);
        written += 4;
    }
    out.append(id.toRfc4122());
    appendLittleEndian<TraitWireSize>(out, DELETED_TRAIT_SIZE);
    return written + 16 + 2;
}

} // namespace AvatarTraits

ClientTraitsHandler::ClientTraitsHandler(AvatarData* owningAvatar, LimitedNodeList* nodeList,
                                         AvatarMixerLink* mixerLink)
    : _owningAvatar(owningAvatar), _mixerLink(mixerLink) {
    if (nodeList) {
        connect(nodeList, &LimitedNodeList::nodeAdded, this, [this](SharedNodePointer node) {
            if (node && node->getType() == NodeType::AvatarMixer) {
                prepareForNewMixer();
            }
        });
        nodeList->getPacketReceiver().registerListener(
            PacketType::SetAvatarTraits, PacketReceiver::makeSourcedListenerReference<ClientTraitsHandler>(
                                             this, &ClientTraitsHandler::processTraitOverride));
    }
}

void ClientTraitsHandler::markTraitDirty(TraitType type) {
    QMutexLocker locker(&_statusLock);
    _pendingStatuses.simple(type) = Dirty;
    _traitsChanged = true;
}

void ClientTraitsHandler::markInstanceDirty(TraitType type, const QUuid& id) {
    QMutexLocker locker(&_statusLock);
    _pendingStatuses.setInstance(type, id, Dirty);
    _traitsChanged = true;
}

void ClientTraitsHandler::markInstanceRemoved(TraitType type, const QUuid& id) {
    QMutexLocker locker(&_statusLock);
    _pendingStatuses.setInstance(type, id, Removed);
    _traitsChanged = true;
}

void ClientTraitsHandler::prepareForNewMixer() {
    QMutexLocker locker(&_statusLock);
    _sendVersion = 0;
    _initialSendPending = true;
    _pendingStatuses.reset();
    _owningAvatar->markAllTraitInstancesChanged();
}

ClientTraitsHandler::TraitStatus ClientTraitsHandler::statusOf(TraitType type) {
    QMutexLocker locker(&_statusLock);
    return _pendingStatuses.simple(type);
}

ClientTraitsHandler::TraitStatus ClientTraitsHandler::statusOf(TraitType type, const QUuid& id) {
    QMutexLocker locker(&_statusLock);
    return _pendingStatuses.hasInstance(type, id) ? _pendingStatuses.instance(type, id) : Clean;
}

TraitVersion ClientTraitsHandler::currentSendVersion() {
    QMutexLocker locker(&_statusLock);
    return _sendVersion;
}

bool ClientTraitsHandler::hasChangedTraits() {
    QMutexLocker locker(&_statusLock);
    return _traitsChanged || _initialSendPending;
}

int ClientTraitsHandler::sendPendingTraits() {
    QMutexLocker locker(&_statusLock);
    if (!_traitsChanged && !_initialSendPending) {
        return 0;
    }
    if (!_mixerLink || !_mixerLink->hasActiveAvatarMixer()) {
        return 0;
    }
    QByteArray payload;
    ++_sendVersion;
    appendLittleEndian<TraitVersion>(payload, _sendVersion);

    const TraitStatuses statuses = _pendingStatuses;
    _pendingStatuses.reset();
    _traitsChanged = false;
    const bool initial = _initialSendPending;
    _initialSendPending = false;
    const TraitVersion version = _sendVersion;
    locker.unlock();

    int total = 0;
    if (initial || statuses.simple(ModelUrlTrait) == Dirty) {
        total += writeSimpleTrait(ModelUrlTrait, payload, *_owningAvatar);
        QMutexLocker relock(&_statusLock);
        _lastModelUrlVersion = version;
    }
    if (initial || statuses.simple(SkeletonTrait) == Dirty) {
        total += writeSimpleTrait(SkeletonTrait, payload, *_owningAvatar);
    }
    for (const auto& list : statuses.instancedTypes()) {
        for (const auto& entry : list.instances) {
            if ((initial && entry.second != Removed) || entry.second == Dirty) {
                total += writeTraitInstance(list.type, entry.first, payload, *_owningAvatar);
            } else if (!initial && entry.second == Removed) {
                total += writeTraitInstanceDeletion(list.type, entry.first, payload, NULL_TRAIT_VERSION);
            }
        }
    }
    _mixerLink->sendToAvatarMixer(PacketType::SetAvatarTraits, payload, true, true);
    return total;
}

void ClientTraitsHandler::processTraitOverride(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode) {
    if (!sendingNode || sendingNode->getType() != NodeType::AvatarMixer) {
        return;
    }
    QMutexLocker locker(&_statusLock);
    while (message->getBytesLeftToRead() > 0) {
        if (message->getBytesLeftToRead() < 7) {
            qCWarning(avatars) << "Malformed trait override packet, bailling";
            return;
        }
        int8_t type = 0;
        TraitVersion version = 0;
        TraitWireSize size = 0;
        message->readPrimitive(&type);
        message->readPrimitive(&version);
        message->readPrimitive(&size);
        version = qFromLittleEndian(version);
        size = qFromLittleEndian(size);
        if (size < DELETED_TRAIT_SIZE || size > message->getBytesLeftToRead()) {
            qCWarning(avatars) << "Malformed trait override packet, bailling";
            return;
        }
        // Only the URL the mixer refused from our latest send, and only while no newer change of
        // ours waits to go out.
        if (type == ModelUrlTrait && version == _lastModelUrlVersion &&
            _pendingStatuses.simple(ModelUrlTrait) != Dirty && size >= 0) {
            const bool changedBefore = _traitsChanged;
            _owningAvatar->applyTrait(ModelUrlTrait, message->read(size));
            _pendingStatuses.simple(ModelUrlTrait) = Clean;
            _traitsChanged = changedBefore;
        } else if (size > 0) {
            message->seek(message->getPosition() + size);
        }
    }
}
