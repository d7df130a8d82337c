#pragma once

// Mixer packets are acted on only when they come from the audio mixer node; the rest are counted.

#include <QtCore/QSharedPointer>

class Node;
using SharedNodePointer = QSharedPointer<Node>;

// True for the audio mixer; otherwise counts and logs the dropped packet.
bool acceptMixerPacket(const SharedNodePointer& sendingNode, const char* handler);

// Packets dropped by `acceptMixerPacket` since the program started.
int droppedForeignMixerPackets();
