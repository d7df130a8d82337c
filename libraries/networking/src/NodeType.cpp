// Node-type names and letters, built once.

#include "NodeType.h"

#include <QtCore/QHash>
#include <QtCore/QString>

namespace NodeType {

namespace {

const QHash<NodeType_t, QString>& typeNames() {
    static const QHash<NodeType_t, QString> names{
        {DomainServer, QStringLiteral("Domain Server")},
        {EntityServer, QStringLiteral("Entity Server")},
        {Agent, QStringLiteral("Agent")},
        {AudioMixer, QStringLiteral("Audio Mixer")},
        {AvatarMixer, QStringLiteral("Avatar Mixer")},
        {MessagesMixer, QStringLiteral("Messages Mixer")},
        {AssetServer, QStringLiteral("Asset Server")},
        {EntityScriptServer, QStringLiteral("Entity Script Server")},
        {UpstreamAudioMixer, QStringLiteral("Upstream Audio Mixer")},
        {UpstreamAvatarMixer, QStringLiteral("Upstream Avatar Mixer")},
        {DownstreamAudioMixer, QStringLiteral("Downstream Audio Mixer")},
        {DownstreamAvatarMixer, QStringLiteral("Downstream Avatar Mixer")},
        {Unassigned, QStringLiteral("Unassigned")},
    };
    return names;
}

} // namespace

const QString& nodeTypeName(NodeType_t type) {
    static const QString unknown = QStringLiteral("Unknown");
    const auto& names = typeNames();
    auto it = names.find(type);
    return it == names.end() ? unknown : it.value();
}

NodeType_t nodeTypeFromChar(char character) {
    return NodeTypeCodes::fromChar(QChar::fromLatin1(character));
}

QString nodeTypeAsText(NodeType_t type) {
    return QString(QChar(type));
}

bool isUpstreamType(NodeType_t type) {
    return type == UpstreamAudioMixer || type == UpstreamAvatarMixer;
}

bool isDownstreamType(NodeType_t type) {
    return type == DownstreamAudioMixer || type == DownstreamAvatarMixer;
}

NodeType_t upstreamTypeOf(NodeType_t type) {
    switch (type) {
    case AudioMixer:
        return UpstreamAudioMixer;
    case AvatarMixer:
        return UpstreamAvatarMixer;
    default:
        return Unassigned;
    }
}

NodeType_t downstreamTypeOf(NodeType_t type) {
    switch (type) {
    case AudioMixer:
        return DownstreamAudioMixer;
    case AvatarMixer:
        return DownstreamAvatarMixer;
    default:
        return Unassigned;
    }
}

int assignmentTypeForNodeType(NodeType_t type) {
    switch (type) {
    case AudioMixer:
        return 0;
    case AvatarMixer:
        return 1;
    case Agent:
        return 2;
    case AssetServer:
        return 3;
    case MessagesMixer:
        return 4;
    case EntityScriptServer:
        return 5;
    case EntityServer:
        return 6;
    default:
        return 7;
    }
}

} // namespace NodeType
