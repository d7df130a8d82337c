#pragma once

// What the avatar map and the traits handler need of the node list beyond its packet receiver and
// its node signals: the ignore state, and sending to the avatar mixer. The client's node list will
// provide it; until then the program has none (nothing is sent) and tests give their own.

#include <QtCore/QByteArray>
#include <QtCore/QUuid>

#include <PacketHeaders.h>

class AvatarMixerLink {
public:
    virtual ~AvatarMixerLink() = default;

    virtual bool isIgnoringNode(const QUuid& sessionID) const = 0;
    // While the node list asks the domain for its full list, ignored avatars are still kept.
    virtual bool getRequestsDomainListData() const = 0;
    virtual bool canViewAssetURLs() const = 0;
    // The first avatar mixer with an active socket.
    virtual bool hasActiveAvatarMixer() const = 0;
    // A packet (or, when reliableList, a reliable ordered packet list) to that mixer; false when
    // there is none.
    virtual bool sendToAvatarMixer(PacketType type, const QByteArray& payload, bool reliable, bool list) = 0;
};
