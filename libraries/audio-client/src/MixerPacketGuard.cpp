#include "MixerPacketGuard.h"

#include <atomic>

#include <Node.h>
#include <NodeType.h>

#include "AudioClientLogging.h"

namespace {
std::atomic<int> dropped{0};
}

bool acceptMixerPacket(const SharedNodePointer& sendingNode, const char* handler) {
    if (sendingNode && sendingNode->getType() == NodeType::AudioMixer) {
        return true;
    }
    ++dropped;
    qCDebug(audioclient) << handler << "dropped a packet not sent by the audio mixer";
    return false;
}

int droppedForeignMixerPackets() {
    return dropped.load();
}
