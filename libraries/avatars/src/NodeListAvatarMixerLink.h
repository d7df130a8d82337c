#pragma once

// The avatar classes' way to the avatar mixer in the program: the node list's ignore set, its
// domain-list-data state and the local node's permissions, and sends to its avatar-mixer nodes.

#include <QtCore/QPointer>

#include "AvatarMixerLink.h"

class Node;
class NodeList;
template <class T>
class QSharedPointer;

class NodeListAvatarMixerLink : public AvatarMixerLink {
public:
    explicit NodeListAvatarMixerLink(NodeList* nodeList);

    bool isIgnoringNode(const QUuid& sessionID) const override;
    bool getRequestsDomainListData() const override;
    bool canViewAssetURLs() const override;
    bool hasActiveAvatarMixer() const override;
    // Avatar data goes to every avatar mixer; everything else to the first one with an active socket.
    bool sendToAvatarMixer(PacketType type, const QByteArray& payload, bool reliable, bool list) override;

private:
    QSharedPointer<Node> activeAvatarMixer() const;

    QPointer<NodeList> _nodeList;
};
