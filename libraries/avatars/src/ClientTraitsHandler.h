#pragma once

// The own avatar's trait sender: which traits changed since the last send, the send itself, and
// the mixer's override of the model URL.

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QRecursiveMutex>
#include <QtCore/QSharedPointer>
#include <QtCore/QUuid>

#include "AvatarTraits.h"

class AvatarData;
class AvatarMixerLink;
class LimitedNodeList;
class Node;
class ReceivedMessage;
using SharedNodePointer = QSharedPointer<Node>;

class ClientTraitsHandler : public QObject {
    Q_OBJECT
public:
    enum TraitStatus : int32_t { Clean = 0, Dirty = 1, Removed = 2 };
    using TraitStatuses = AvatarTraits::TraitTable<TraitStatus, Clean>;

    // Listens for overrides on the node list's receiver and for new mixers; either may be null.
    ClientTraitsHandler(AvatarData* owningAvatar, LimitedNodeList* nodeList, AvatarMixerLink* mixerLink);

    // Trait bytes written, 0 when nothing was due or no mixer is there to take it.
    int sendPendingTraits();

    void markTraitDirty(AvatarTraits::TraitType type);
    void markInstanceDirty(AvatarTraits::TraitType type, const QUuid& id);
    void markInstanceRemoved(AvatarTraits::TraitType type, const QUuid& id);
    // Everything goes again, from version 1, to a mixer that has never heard of us.
    void prepareForNewMixer();

    TraitStatus statusOf(AvatarTraits::TraitType type);
    TraitStatus statusOf(AvatarTraits::TraitType type, const QUuid& id);
    AvatarTraits::TraitVersion currentSendVersion();
    bool hasChangedTraits();

public slots:
    void processTraitOverride(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode);

private:
    AvatarData* _owningAvatar;
    AvatarMixerLink* _mixerLink;
    QRecursiveMutex _statusLock;
    TraitStatuses _pendingStatuses;
    AvatarTraits::TraitVersion _sendVersion{0};
    AvatarTraits::TraitVersion _lastModelUrlVersion{-1};
    bool _initialSendPending{false};
    bool _traitsChanged{false};
};

// The record writers of a trait packet; each returns the bytes it wrote.
namespace AvatarTraits {
int writeSimpleTrait(TraitType type, QByteArray& out, const AvatarData& avatar);
int writeTraitInstance(TraitType type, const QUuid& id, QByteArray& out, const AvatarData& avatar);
int writeTraitInstanceDeletion(TraitType type, const QUuid& id, QByteArray& out, TraitVersion version);
} // namespace AvatarTraits
