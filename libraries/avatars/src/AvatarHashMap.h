#pragma once

// Every avatar the client knows, by session ID, kept current from the avatar mixer's packets:
// bulk avatar data, identities, bulk traits and kills; with client-side replicas and range queries.

#include <map>
#include <memory>

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSharedPointer>
#include <QtCore/QUuid>
#include <QtCore/QVector>

#include <glm/vec3.hpp>

#include <DependencyManager.h>

#include "AvatarTraits.h"

class AvatarData;
class AvatarMixerLink;
class LimitedNodeList;
class Node;
class ReceivedMessage;
class ScriptAvatarData;
using AvatarSharedPointer = std::shared_ptr<AvatarData>;
using SharedNodePointer = QSharedPointer<Node>;

// Other values from the mixer are carried through unchanged.
enum class AvatarRemovalReason : uint8_t {
    Unspecified = 0,
    Disconnected = 1,
    EnteredIgnoreRadius = 3,
};

// Replicas of each avatar, in creation order, and how many each avatar gets.
class AvatarReplicaTable {
public:
    // The replicas' IDs, or fresh ones for an avatar without replicas yet.
    QVector<QUuid> replicaIdsFor(const QUuid& parentID) const;
    void linkReplica(const QUuid& parentID, const AvatarSharedPointer& replica);
    std::vector<AvatarSharedPointer> takeReplicas(const QUuid& parentID);
    std::vector<AvatarSharedPointer> replicasOf(const QUuid& parentID) const;
    bool hasReplicas(const QUuid& parentID) const;
    int getReplicaCount() const { return _replicasPerAvatar; }
    void setReplicaCount(int count) { _replicasPerAvatar = count; }

private:
    std::map<QUuid, std::vector<AvatarSharedPointer>> _replicas;
    int _replicasPerAvatar{0};
};

class AvatarHashMap : public QObject, public Dependency {
    Q_OBJECT
public:
    // The node list gives the packets and the node signals; the link the ignore state and sending.
    // Either may be null (tests call the packet slots themselves).
    AvatarHashMap(LimitedNodeList* nodeList, AvatarMixerLink* mixerLink);
    ~AvatarHashMap() override;

    // A hostile mixer could name ever more avatars; past this many, new ones are refused.
    static constexpr int MAX_AVATARS = 4096;
    static constexpr int MAX_REPLICAS_PER_AVATAR = 64;

    Q_INVOKABLE QVector<QUuid> getAvatarIdentifiers();
    Q_INVOKABLE QVector<QUuid> getAvatarsInRange(const glm::vec3& position, float rangeMeters) const;
    // A view owned by whoever takes it (a script engine, when handed to a script).
    Q_INVOKABLE virtual ScriptAvatarData* getAvatar(QUuid avatarID);

    virtual AvatarSharedPointer resolveAvatar(const QUuid& avatarID) { return lookupAvatar(avatarID); }
    int countAvatarsInRange(const glm::vec3& position, float rangeMeters) const;
    AvatarSharedPointer lookupAvatar(const QUuid& sessionUUID) const;
    AvatarSharedPointer obtainAvatar(const QUuid& sessionUUID, const QWeakPointer<Node>& mixer, bool& isNew);
    void setReplicaCount(int count);
    int getReplicaCount() const { return _replicas.getReplicaCount(); }
    int size() const;
    QUuid getPreviousOwnSessionId() const { return _previousOwnSessionId; }

signals:
    void avatarAddedEvent(const QUuid& sessionUUID);
    void avatarRemovedEvent(const QUuid& sessionUUID);
    void avatarSessionChangedEvent(const QUuid& sessionUUID, const QUuid& oldUUID);

public slots:
    bool isAvatarInRange(const glm::vec3& position, float range);

protected slots:
    void sessionUUIDChanged(const QUuid& sessionUUID, const QUuid& oldUUID);
    void processAvatarDataPacket(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode);
    void processAvatarIdentityPacket(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode);
    void processBulkAvatarTraits(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode);
    void processKillAvatar(QSharedPointer<ReceivedMessage> message, SharedNodePointer sendingNode);

protected:
    virtual void dropAllAvatars();
    virtual AvatarSharedPointer readAvatarEntry(const QSharedPointer<ReceivedMessage>& message,
                                                const SharedNodePointer& sendingNode);
    virtual AvatarSharedPointer createAvatar(const QUuid& sessionUUID);
    virtual AvatarSharedPointer insertAvatar(const QUuid& sessionUUID, const QWeakPointer<Node>& mixer);
    virtual void dropAvatar(const QUuid& sessionUUID, AvatarRemovalReason reason);
    virtual void onAvatarDropped(const AvatarSharedPointer& avatar, AvatarRemovalReason reason);

    // Mixer data is acted on only from the avatar mixer.
    static bool isFromAvatarMixer(const SharedNodePointer& sendingNode);
    bool shouldKeepSession(const QUuid& sessionUUID) const;
    bool isOwnSession(const QUuid& sessionUUID) const;

    QHash<QUuid, AvatarSharedPointer> _avatarHash;
    mutable QReadWriteLock _hashLock;
    QHash<QUuid, AvatarTraits::TraitVersions> _processedTraitVersions;
    AvatarReplicaTable _replicas;
    QUuid _previousOwnSessionId;
    AvatarMixerLink* _mixerLink;
    QPointer<LimitedNodeList> _nodeList;
};
