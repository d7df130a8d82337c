#include "NodeListAvatarMixerLink.h"

#include <NLPacket.h>
#include <NLPacketList.h>
#include <NodeList.h>
#include <NodeType.h>

NodeListAvatarMixerLink::NodeListAvatarMixerLink(NodeList* nodeList) : _nodeList(nodeList) {}

bool NodeListAvatarMixerLink::isIgnoringNode(const QUuid& sessionID) const {
    return _nodeList && _nodeList->isIgnoringNode(sessionID);
}

bool NodeListAvatarMixerLink::getRequestsDomainListData() const {
    return _nodeList && _nodeList->getRequestsDomainListData();
}

bool NodeListAvatarMixerLink::canViewAssetURLs() const {
    // Read afresh each time: the domain may change it at any moment.
    return _nodeList && _nodeList->getPermissions().can(NodePermissions::Permission::canViewAssetURLs);
}

SharedNodePointer NodeListAvatarMixerLink::activeAvatarMixer() const {
    SharedNodePointer found;
    if (!_nodeList) {
        return found;
    }
    // The first in the node table's order; sent to after the table's lock is let go.
    _nodeList->eachMatchingNode(
        [&found](const SharedNodePointer& node) {
            return !found && node->getType() == NodeType::AvatarMixer && node->getActiveSocket();
        },
        [&found](const SharedNodePointer& node) { found = node; });
    return found;
}

bool NodeListAvatarMixerLink::hasActiveAvatarMixer() const {
    return !activeAvatarMixer().isNull();
}

bool NodeListAvatarMixerLink::sendToAvatarMixer(PacketType type, const QByteArray& payload, bool reliable, bool list) {
    if (!_nodeList) {
        return false;
    }
    if (type == PacketType::AvatarData) {
        auto packet = NLPacket::create(type, payload.size(), reliable);
        packet->write(payload);
        return _nodeList->broadcastToNodes(std::move(packet), {NodeType::AvatarMixer}) > 0;
    }
    const SharedNodePointer mixer = activeAvatarMixer();
    if (!mixer) {
        return false;
    }
    if (list) {
        auto packets = NLPacketList::create(type, QByteArray(), reliable, true);
        packets->write(payload);
        return _nodeList->sendPacketList(std::move(packets), *mixer) >= 0;
    }
    auto packet = NLPacket::create(type, payload.size(), reliable);
    packet->write(payload);
    return _nodeList->sendPacket(std::move(packet), *mixer) >= 0;
}
