#pragma once

// The `Users` object: ignoring, muting, gains and kicks of the other people in the domain,
// forwarded to the node list, with the kick confirmation step in between.

#include <functional>
#include <memory>

#include <QtCore/QObject>
#include <QtCore/QReadWriteLock>
#include <QtCore/QUuid>

#include <DependencyManager.h>

// What the object needs of the node list; tests put their own in its place.
class UsersNodeListLink {
public:
    virtual ~UsersNodeListLink() = default;
    virtual void ignoreNodeBySessionID(const QUuid& nodeID, bool ignoreEnabled) = 0;
    virtual bool isIgnoringNode(const QUuid& nodeID) const = 0;
    virtual void personalMuteNodeBySessionID(const QUuid& nodeID, bool muteEnabled) = 0;
    virtual bool isPersonalMutingNode(const QUuid& nodeID) const = 0;
    virtual void setAvatarGain(const QUuid& nodeID, float gain) = 0;
    virtual float getAvatarGain(const QUuid& nodeID) = 0;
    virtual void kickNodeBySessionID(const QUuid& nodeID, unsigned int banFlags) = 0;
    virtual void muteNodeBySessionID(const QUuid& nodeID) = 0;
    virtual void requestUsernameFromSessionID(const QUuid& nodeID) = 0;
    virtual bool canKick() const = 0;
    virtual void setIgnoreRadiusEnabled(bool enabled) = 0;
    virtual bool getIgnoreRadiusEnabled() const = 0;
    virtual bool getRequestsDomainListData() const = 0;
    virtual void setRequestsDomainListData(bool requested) = 0;
};

class UsersScriptingInterface : public QObject, public Dependency {
    Q_OBJECT
    Q_PROPERTY(bool canKick READ getCanKick)
    Q_PROPERTY(bool requestsDomainListData READ getRequestsDomainListData WRITE setRequestsDomainListData)
    Q_PROPERTY(unsigned int NO_BAN READ getNoBan CONSTANT)
    Q_PROPERTY(unsigned int BAN_BY_USERNAME READ getBanByUsername CONSTANT)
    Q_PROPERTY(unsigned int BAN_BY_FINGERPRINT READ getBanByFingerprint CONSTANT)
    Q_PROPERTY(unsigned int BAN_BY_IP READ getBanByIP CONSTANT)
public:
    using KickConfirmationOperator = std::function<void(const QUuid& nodeID, unsigned int banFlags)>;

    // Without a link, the node list of the process (its notifications relayed as this object's signals).
    explicit UsersScriptingInterface(std::unique_ptr<UsersNodeListLink> link = nullptr);
    ~UsersScriptingInterface() override;

    void setKickConfirmationOperator(KickConfirmationOperator kickConfirmationOperator) {
        _kickConfirmationOperator = std::move(kickConfirmationOperator);
    }
    bool getWaitingForKickResponse() const;
    void setWaitingForKickResponse(bool waiting);

    unsigned int getNoBan() const { return 0; }
    unsigned int getBanByUsername() const { return 1; }
    unsigned int getBanByFingerprint() const { return 2; }
    unsigned int getBanByIP() const { return 4; }
    bool getRequestsDomainListData() const { return _link->getRequestsDomainListData(); }
    void setRequestsDomainListData(bool requested) { _link->setRequestsDomainListData(requested); }

public Q_SLOTS:
    void ignore(const QUuid& nodeID, bool ignoreEnabled = true);
    bool getIgnoreStatus(const QUuid& nodeID);
    void personalMute(const QUuid& nodeID, bool muteEnabled = true);
    bool getPersonalMuteStatus(const QUuid& nodeID);
    void setAvatarGain(const QUuid& nodeID, float gain);
    float getAvatarGain(const QUuid& nodeID);
    void kick(const QUuid& nodeID, unsigned int banFlags = 3);
    void mute(const QUuid& nodeID);
    void requestUsernameFromID(const QUuid& nodeID);
    bool getCanKick();
    void toggleIgnoreRadius();
    void enableIgnoreRadius();
    void disableIgnoreRadius();
    bool getIgnoreRadiusEnabled();

Q_SIGNALS:
    void canKickChanged(bool canKick);
    void ignoreRadiusEnabledChanged(bool isEnabled);
    void enteredIgnoreRadius();
    void usernameFromIDReply(const QString& nodeID, const QString& username, const QString& machineFingerprint,
                             bool isAdmin);
    void avatarDisconnected(const QUuid& nodeID);

private:
    std::unique_ptr<UsersNodeListLink> _link;
    KickConfirmationOperator _kickConfirmationOperator;
    mutable QReadWriteLock _kickResponseLock{QReadWriteLock::Recursive};
    bool _waitingForKickResponse{false};
};
