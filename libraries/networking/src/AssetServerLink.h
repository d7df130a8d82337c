#pragma once

// What the asset client needs of the node layer: the domain's asset-server node and a way to send
// it a packet or a reliable ordered packet list. The node list provides it; tests give their own.

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QSharedPointer>

// A node as the asset client keys it: compared by identity, kept weakly where a reply may outlive it.
using AssetNodePointer = QSharedPointer<QObject>;
using AssetNodeWeakPointer = QWeakPointer<QObject>;

namespace AssetPacketType {
enum Type : quint8 {
    AssetGet = 49,
    AssetGetReply = 50,
    AssetUpload = 51,
    AssetUploadReply = 52,
    AssetGetInfo = 53,
    AssetGetInfoReply = 54,
    AssetMappingOperation = 61,
    AssetMappingOperationReply = 62,
};
}

class AssetServerLink {
public:
    virtual ~AssetServerLink() = default;

    // The domain's first asset-server node, or null.
    virtual AssetNodePointer soloAssetServer() = 0;
    virtual bool isAssetServer(const AssetNodePointer& node) const = 0;
    // One reliable packet that is not part of a message. Bytes sent, or -1.
    virtual qint64 sendPacket(AssetPacketType::Type type, const QByteArray& payload, const AssetNodePointer& node) = 0;
    // A reliable, ordered packet list without extended header. Bytes sent, or -1.
    virtual qint64 sendPacketList(AssetPacketType::Type type, const QByteArray& payload,
                                  const AssetNodePointer& node) = 0;
};
