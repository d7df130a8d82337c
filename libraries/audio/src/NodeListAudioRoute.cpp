#include "NodeListAudioRoute.h"

#include <DependencyManager.h>
#include <NodeList.h>
#include <NodeType.h>

AudioFrameRoute nodeListAudioRoute() {
    AudioFrameRoute route;
    route.mixer = [] {
        auto nodeList = DependencyManager::get<NodeList>();
        SharedNodePointer mixer = nodeList ? nodeList->soloNodeOfType(NodeType::AudioMixer) : SharedNodePointer();
        return mixer && mixer->getActiveSocket() ? mixer : SharedNodePointer();
    };
    route.send = [](NLPacket& packet, const SharedNodePointer& node) {
        if (auto nodeList = DependencyManager::get<NodeList>()) {
            nodeList->sendUnreliablePacket(packet, *node);
        }
    };
    return route;
}

AudioSoloList::Broadcast nodeListMixerBroadcast() {
    return [](std::unique_ptr<NLPacket> packet) {
        if (auto nodeList = DependencyManager::get<NodeList>()) {
            nodeList->broadcastToNodes(std::move(packet), {NodeType::AudioMixer});
        }
    };
}
