#pragma once

// The one-letter node-type codes that name WebRTC signaling peers; the node list's own node
// types use the same letters.

#include <cstdint>

#include <QtCore/QChar>

namespace NodeTypeCodes {

constexpr uint8_t DomainServer = 'D';
constexpr uint8_t EntityServer = 'o';
constexpr uint8_t Agent = 'I';
constexpr uint8_t AudioMixer = 'M';
constexpr uint8_t AvatarMixer = 'W';
constexpr uint8_t MessagesMixer = 'm';
constexpr uint8_t AssetServer = 'A';
constexpr uint8_t EntityScriptServer = 'S';
constexpr uint8_t UpstreamAudioMixer = 'B';
constexpr uint8_t UpstreamAvatarMixer = 'C';
constexpr uint8_t DownstreamAudioMixer = 'a';
constexpr uint8_t DownstreamAvatarMixer = 'w';
constexpr uint8_t Unassigned = 1;

// The type whose letter this is; Unassigned for any other character.
inline uint8_t fromChar(QChar character) {
    switch (character.unicode()) {
    case 'D':
    case 'o':
    case 'I':
    case 'M':
    case 'W':
    case 'm':
    case 'A':
    case 'S':
    case 'B':
    case 'C':
    case 'a':
    case 'w':
        return static_cast<uint8_t>(character.unicode());
    default:
        return Unassigned;
    }
}

} // namespace NodeTypeCodes
