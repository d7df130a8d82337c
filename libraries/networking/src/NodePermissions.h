#pragma once

// What the domain lets a node do; the client reads and writes only the flag word.

#include <cstdint>

#include <QtCore/QString>
#include <QtCore/QUuid>

class QDataStream;

class NodePermissions {
public:
    enum class Permission : uint32_t {
        none = 0,
        canConnectToDomain = 1,
        canAdjustLocks = 2,
        canRezPermanentEntities = 4,
        canRezTemporaryEntities = 8,
        canWriteToAssetServer = 16,
        canConnectPastMaxCapacity = 32,
        canKick = 64,
        canReplaceDomainContent = 128,
        canGetAndSetPrivateUserData = 1024,
        canRezAvatarEntities = 2048,
        canViewAssetURLs = 4096,
    };

    NodePermissions();

    bool can(Permission permission) const { return (_permissions & uint32_t(permission)) != 0; }
    void set(Permission permission, bool on);
    // All ones or nothing: the serverless domain grants everything.
    void setAll(bool on) { _permissions = on ? 0xFFFFFFFFu : 0u; }
    uint32_t flags() const { return _permissions; }
    void setFlags(uint32_t flags) { _permissions = flags; }

    bool operator==(const NodePermissions& other) const { return _permissions == other._permissions; }
    bool operator!=(const NodePermissions& other) const { return !(*this == other); }

    friend QDataStream& operator<<(QDataStream& out, const NodePermissions& permissions);
    friend QDataStream& operator>>(QDataStream& in, NodePermissions& permissions);

private:
    int _index{0};
    uint32_t _permissions{0};
    QString _id;
    QUuid _rankID;
    QString _verifiedUserName;
    QString _groupName;
    bool _isGroup{false};
    QUuid _groupID;
};
