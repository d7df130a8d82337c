#pragma once

// The node-layer packet types: one table gives each type its number, current version and header
// shape; the enumeration, the version lookup, the two header sets and the names come from it.

#include <cstdint>

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QSet>

class QDebug;

// X(name, number, current version, SOURCED when the header carries the sender's local ID,
//   UNVERIFIED when the type is in the unverified set, i.e. a sourced type without the HMAC).
// StopNode is unsourced and in the unverified set; being unsourced decides its header.
#define ZORB_PACKET_TYPES(X)                                                                                           \
    X(Unknown, 0, 22, SOURCED, VERIFIED)                                                                               \
    X(DomainConnectRequestPending, 1, 17, UNSOURCED, VERIFIED)                                                         \
    X(DomainList, 2, 25, UNSOURCED, VERIFIED)                                                                          \
    X(Ping, 3, 18, SOURCED, VERIFIED)                                                                                  \
    X(PingReply, 4, 22, SOURCED, VERIFIED)                                                                             \
    X(KillAvatar, 5, 55, SOURCED, VERIFIED)                                                                            \
    X(AvatarData, 6, 55, SOURCED, VERIFIED)                                                                            \
    X(InjectAudio, 7, 24, SOURCED, VERIFIED)                                                                           \
    X(MixedAudio, 8, 24, SOURCED, VERIFIED)                                                                            \
    X(MicrophoneAudioNoEcho, 9, 24, SOURCED, VERIFIED)                                                                 \
    X(MicrophoneAudioWithEcho, 10, 24, SOURCED, VERIFIED)                                                              \
    X(BulkAvatarData, 11, 55, SOURCED, VERIFIED)                                                                       \
    X(SilentAudioFrame, 12, 24, SOURCED, VERIFIED)                                                                     \
    X(DomainListRequest, 13, 23, SOURCED, UNVERIFIED)                                                                  \
    X(RequestAssignment, 14, 22, UNSOURCED, VERIFIED)                                                                  \
    X(CreateAssignment, 15, 22, UNSOURCED, VERIFIED)                                                                   \
    X(DomainConnectionDenied, 16, 19, UNSOURCED, VERIFIED)                                                             \
    X(MuteEnvironment, 17, 22, SOURCED, VERIFIED)                                                                      \
    X(AudioStreamStats, 18, 24, SOURCED, VERIFIED)                                                                     \
    X(DomainServerPathQuery, 19, 22, UNSOURCED, VERIFIED)                                                              \
    X(DomainServerPathResponse, 20, 22, UNSOURCED, VERIFIED)                                                           \
    X(DomainServerAddedNode, 21, 19, UNSOURCED, VERIFIED)                                                              \
    X(ICEServerPeerInformation, 22, 17, UNSOURCED, VERIFIED)                                                           \
    X(ICEServerQuery, 23, 17, UNSOURCED, VERIFIED)                                                                     \
    X(OctreeStats, 24, 22, SOURCED, VERIFIED)                                                                          \
    X(SetAvatarTraits, 25, 22, SOURCED, VERIFIED)                                                                      \
    X(InjectorGainSet, 26, 22, SOURCED, VERIFIED)                                                                      \
    X(AssignmentClientStatus, 27, 22, UNSOURCED, VERIFIED)                                                             \
    X(NoisyMute, 28, 22, SOURCED, VERIFIED)                                                                            \
    X(AvatarIdentity, 29, 55, SOURCED, VERIFIED)                                                                       \
    X(NodeIgnoreRequest, 30, 18, SOURCED, VERIFIED)                                                                    \
    X(DomainConnectRequest, 31, 27, UNSOURCED, VERIFIED)                                                               \
    X(DomainServerRequireDTLS, 32, 22, UNSOURCED, VERIFIED)                                                            \
    X(NodeJsonStats, 33, 22, SOURCED, UNVERIFIED)                                                                      \
    X(OctreeDataNack, 34, 22, SOURCED, UNVERIFIED)                                                                     \
    X(StopNode, 35, 22, UNSOURCED, UNVERIFIED)                                                                         \
    X(AudioEnvironment, 36, 22, SOURCED, VERIFIED)                                                                     \
    X(EntityEditNack, 37, 22, SOURCED, UNVERIFIED)                                                                     \
    X(ICEServerHeartbeat, 38, 18, UNSOURCED, VERIFIED)                                                                 \
    X(ICEPing, 39, 18, UNSOURCED, VERIFIED)                                                                            \
    X(ICEPingReply, 40, 17, UNSOURCED, VERIFIED)                                                                       \
    X(EntityData, 41, 147, SOURCED, VERIFIED)                                                                          \
    X(EntityQuery, 42, 23, SOURCED, UNVERIFIED)                                                                        \
    X(EntityAdd, 43, 147, SOURCED, VERIFIED)                                                                           \
    X(EntityErase, 44, 22, SOURCED, VERIFIED)                                                                          \
    X(EntityEdit, 45, 147, SOURCED, VERIFIED)                                                                          \
    X(DomainServerConnectionToken, 46, 22, UNSOURCED, VERIFIED)                                                        \
    X(DomainSettingsRequest, 47, 22, UNSOURCED, VERIFIED)                                                              \
    X(DomainSettings, 48, 18, UNSOURCED, VERIFIED)                                                                     \
    X(AssetGet, 49, 22, SOURCED, VERIFIED)                                                                             \
    X(AssetGetReply, 50, 22, SOURCED, VERIFIED)                                                                        \
    X(AssetUpload, 51, 22, SOURCED, VERIFIED)                                                                          \
    X(AssetUploadReply, 52, 22, SOURCED, VERIFIED)                                                                     \
    X(AssetGetInfo, 53, 22, SOURCED, VERIFIED)                                                                         \
    X(AssetGetInfoReply, 54, 22, SOURCED, VERIFIED)                                                                    \
    X(DomainDisconnectRequest, 55, 22, SOURCED, UNVERIFIED)                                                            \
    X(DomainServerRemovedNode, 56, 22, UNSOURCED, VERIFIED)                                                            \
    X(MessagesData, 57, 18, SOURCED, VERIFIED)                                                                         \
    X(MessagesSubscribe, 58, 22, SOURCED, VERIFIED)                                                                    \
    X(MessagesUnsubscribe, 59, 22, SOURCED, VERIFIED)                                                                  \
    X(ICEServerHeartbeatDenied, 60, 17, UNSOURCED, VERIFIED)                                                           \
    X(AssetMappingOperation, 61, 22, SOURCED, VERIFIED)                                                                \
    X(AssetMappingOperationReply, 62, 22, SOURCED, VERIFIED)                                                           \
    X(ICEServerHeartbeatACK, 63, 17, UNSOURCED, VERIFIED)                                                              \
    X(NegotiateAudioFormat, 64, 22, SOURCED, VERIFIED)                                                                 \
    X(SelectedAudioFormat, 65, 22, SOURCED, VERIFIED)                                                                  \
    X(MoreEntityShapes, 66, 22, SOURCED, VERIFIED)                                                                     \
    X(NodeKickRequest, 67, 22, SOURCED, UNVERIFIED)                                                                    \
    X(NodeMuteRequest, 68, 22, SOURCED, UNVERIFIED)                                                                    \
    X(RadiusIgnoreRequest, 69, 22, SOURCED, VERIFIED)                                                                  \
    X(UsernameFromIDRequest, 70, 22, SOURCED, UNVERIFIED)                                                              \
    X(UsernameFromIDReply, 71, 22, UNSOURCED, VERIFIED)                                                                \
    X(AvatarQuery, 72, 22, SOURCED, VERIFIED)                                                                          \
    X(RequestsDomainListData, 73, 22, SOURCED, VERIFIED)                                                               \
    X(PerAvatarGainSet, 74, 22, SOURCED, VERIFIED)                                                                     \
    X(EntityScriptGetStatus, 75, 22, SOURCED, VERIFIED)                                                                \
    X(EntityScriptGetStatusReply, 76, 22, SOURCED, VERIFIED)                                                           \
    X(ReloadEntityServerScript, 77, 22, SOURCED, VERIFIED)                                                             \
    X(EntityPhysics, 78, 147, SOURCED, VERIFIED)                                                                       \
    X(EntityServerScriptLog, 79, 22, SOURCED, VERIFIED)                                                                \
    X(AdjustAvatarSorting, 80, 22, SOURCED, VERIFIED)                                                                  \
    X(OctreeFileReplacement, 81, 22, UNSOURCED, VERIFIED)                                                              \
    X(CollisionEventChanges, 82, 22, SOURCED, VERIFIED)                                                                \
    X(ReplicatedMicrophoneAudioNoEcho, 83, 22, UNSOURCED, VERIFIED)                                                    \
    X(ReplicatedMicrophoneAudioWithEcho, 84, 22, UNSOURCED, VERIFIED)                                                  \
    X(ReplicatedInjectAudio, 85, 22, UNSOURCED, VERIFIED)                                                              \
    X(ReplicatedSilentAudioFrame, 86, 22, UNSOURCED, VERIFIED)                                                         \
    X(ReplicatedAvatarIdentity, 87, 22, UNSOURCED, VERIFIED)                                                           \
    X(ReplicatedKillAvatar, 88, 22, UNSOURCED, VERIFIED)                                                               \
    X(ReplicatedBulkAvatarData, 89, 22, UNSOURCED, VERIFIED)                                                           \
    X(DomainContentReplacementFromUrl, 90, 22, UNSOURCED, VERIFIED)                                                    \
    X(DropOnNextProtocolChange_1, 91, 22, SOURCED, VERIFIED)                                                           \
    X(EntityScriptCallMethod, 92, 19, SOURCED, VERIFIED)                                                               \
    X(DropOnNextProtocolChange_2, 93, 22, SOURCED, VERIFIED)                                                           \
    X(DropOnNextProtocolChange_3, 94, 22, SOURCED, VERIFIED)                                                           \
    X(OctreeDataFileRequest, 95, 22, UNSOURCED, VERIFIED)                                                              \
    X(OctreeDataFileReply, 96, 22, UNSOURCED, VERIFIED)                                                                \
    X(OctreeDataPersist, 97, 22, UNSOURCED, VERIFIED)                                                                  \
    X(EntityClone, 98, 147, SOURCED, VERIFIED)                                                                         \
    X(EntityQueryInitialResultsComplete, 99, 92, SOURCED, VERIFIED)                                                    \
    X(BulkAvatarTraits, 100, 48, SOURCED, VERIFIED)                                                                    \
    X(AudioSoloRequest, 101, 22, SOURCED, VERIFIED)                                                                    \
    X(BulkAvatarTraitsAck, 102, 48, SOURCED, VERIFIED)                                                                 \
    X(StopInjector, 103, 24, SOURCED, VERIFIED)                                                                        \
    X(AvatarZonePresence, 104, 22, UNSOURCED, VERIFIED)                                                                \
    X(WebRTCSignaling, 105, 22, UNSOURCED, VERIFIED)

class PacketTypeEnum {
    Q_GADGET
public:
#define ZORB_PACKET_TYPE_ENUMERATOR(name, number, version, sourced, verified) name = number,
    enum class Value : uint8_t { ZORB_PACKET_TYPES(ZORB_PACKET_TYPE_ENUMERATOR) NUM_PACKET_TYPE };
#undef ZORB_PACKET_TYPE_ENUMERATOR
    Q_ENUM(Value)
};

using PacketType = PacketTypeEnum::Value;
using PacketVersion = uint8_t;

static constexpr int NUM_PACKET_TYPE = static_cast<int>(PacketType::NUM_PACKET_TYPE);

// The type's current version; 22 for numbers without a type.
PacketVersion versionForPacketType(PacketType packetType);

using PacketTypeSet = QSet<PacketType>;
const PacketTypeSet& unsourcedPacketTypes();
const PacketTypeSet& unverifiedPacketTypes();
bool isUnsourcedPacketType(PacketType packetType);
bool isUnverifiedPacketType(PacketType packetType);

// The MD5 digest of the type count and every type's version, one signed byte each.
QByteArray protocolVersionsSignature();
QString protocolVersionsSignatureBase64();
QString protocolVersionsSignatureHex();
QMap<PacketType, PacketVersion> protocolVersionsMap();

// "57 (MessagesData) "; the rest of the line stays unquoted.
QDebug operator<<(QDebug debug, const PacketType& type);

inline uint qHash(PacketType type, uint seed = 0) {
    return ::qHash(static_cast<uint8_t>(type), seed);
}

Q_DECLARE_METATYPE(PacketType)
