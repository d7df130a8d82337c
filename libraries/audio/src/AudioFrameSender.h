#pragma once

// Microphone frames to the audio mixer: the packet's fields written one by one in wire order, and the
// send step that numbers and sends them one caller at a time.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

#include <QtCore/QSharedPointer>
#include <QtCore/QString>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <NLPacket.h>

class Node;
class Transform;
using SharedNodePointer = QSharedPointer<Node>;

// Floats one by one, little-endian, so the wire never depends on how a vector or quaternion is laid
// out in memory.
void writeFloats(NLPacket& packet, std::initializer_list<float> values);

// The microphone packet: sequence, codec name, stereo flag (or for silent frames the silent sample
// count, 480 stereo and 240 mono), position, orientation (x, y, z, w), bounding box corner and scale,
// then the audio (none for silent frames). Little-endian throughout.
std::unique_ptr<NLPacket> makeAudioFramePacket(PacketType type, uint16_t sequence, const QString& codecName,
                                               bool stereo, const glm::vec3& position, const glm::quat& orientation,
                                               const glm::vec3& boxCorner, const glm::vec3& boxScale, const char* audio,
                                               int bytes);

// How frames reach the mixer: its node (null when none is known or it has no active socket) and the
// unreliable send. The node list provides both.
struct AudioFrameRoute {
    std::function<SharedNodePointer()> mixer;
    std::function<void(NLPacket& packet, const SharedNodePointer& node)> send;
};

// Sends one frame and advances `sequence`; without a mixer nothing is sent and `sequence` stays.
void sendAudioFrame(const char* audio, int bytes, uint16_t& sequence, bool stereo, const Transform& transform,
                    const glm::vec3& boxCorner, const glm::vec3& boxScale, PacketType type, const QString& codecName,
                    const AudioFrameRoute& route);
