#pragma once

// The client of the domain's asset server: downloads by hash, uploads, path-mapping operations,
// matched to their replies per asset-server node; and the asset disk cache with its asynchronous
// operations.

#include <functional>
#include <memory>
#include <unordered_map>

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <DependencyManager.h>
#include <MiniPromise.h>

#include "AssetServerLink.h"
#include "AssetUtils.h"
#include "ByteRange.h"

#include "AssetMessage.h"
class AssetRequest;
class AssetUpload;
class GetMappingRequest;
class GetAllMappingsRequest;
class DeleteMappingsRequest;
class SetMappingRequest;
class RenameMappingRequest;
class SetBakingEnabledRequest;

using MessageID = quint32;
using AssetMessagePointer = QSharedPointer<AssetMessage>;

struct AssetInfo {
    QString hash;
    qint64 size{0};
};

using ReceivedAssetCallback =
    std::function<void(bool responseReceived, AssetUtils::AssetServerError serverError, const QByteArray& data)>;
using ProgressCallback = std::function<void(qint64 totalReceived, qint64 total)>;
using UploadResultCallback =
    std::function<void(bool responseReceived, AssetUtils::AssetServerError serverError, const QString& hash)>;
using MappingOperationCallback =
    std::function<void(bool responseReceived, AssetUtils::AssetServerError serverError, AssetMessagePointer message)>;
using GetInfoCallback =
    std::function<void(bool responseReceived, AssetUtils::AssetServerError serverError, AssetInfo info)>;

class AssetClient : public QObject, public Dependency {
    Q_OBJECT
public:
    AssetClient();
    ~AssetClient() override;

    // The node layer; without one every sending operation fails at once as with no asset server.
    void setServerLink(std::shared_ptr<AssetServerLink> link);

    Q_INVOKABLE AssetRequest* createRequest(const AssetUtils::AssetHash& hash,
                                            const ByteRange& byteRange = ByteRange());
    Q_INVOKABLE AssetUpload* createUpload(const QByteArray& data);
    Q_INVOKABLE AssetUpload* createUpload(const QString& filename);
    Q_INVOKABLE GetMappingRequest* createGetMappingRequest(const AssetUtils::AssetPath& path);
    Q_INVOKABLE GetAllMappingsRequest* createGetAllMappingsRequest();
    Q_INVOKABLE DeleteMappingsRequest* createDeleteMappingsRequest(const AssetUtils::AssetPathList& paths);
    Q_INVOKABLE SetMappingRequest* createSetMappingRequest(const AssetUtils::AssetPath& path,
                                                           const AssetUtils::AssetHash& hash);
    Q_INVOKABLE RenameMappingRequest* createRenameMappingRequest(const AssetUtils::AssetPath& oldPath,
                                                                 const AssetUtils::AssetPath& newPath);
    Q_INVOKABLE SetBakingEnabledRequest* createSetBakingEnabledRequest(const AssetUtils::AssetPathList& path,
                                                                       bool enabled);

    // The protocol, for the request objects. Each returns the request identifier, 0 when nothing was sent.
    MessageID fetchAsset(const AssetUtils::AssetHash& hash, qint64 start, qint64 end, ReceivedAssetCallback callback,
                         ProgressCallback progressCallback);
    MessageID sendUpload(const QByteArray& data, UploadResultCallback callback);
    MessageID queryMapping(const AssetUtils::AssetPath& path, MappingOperationCallback callback);
    MessageID queryAllMappings(MappingOperationCallback callback);
    MessageID storeMapping(const AssetUtils::AssetPath& path, const AssetUtils::AssetHash& hash,
                           MappingOperationCallback callback);
    MessageID removeMappings(const AssetUtils::AssetPathList& paths, MappingOperationCallback callback);
    MessageID moveMapping(const AssetUtils::AssetPath& oldPath, const AssetUtils::AssetPath& newPath,
                          MappingOperationCallback callback);
    MessageID switchBaking(const AssetUtils::AssetPathList& paths, bool enabled, MappingOperationCallback callback);
    bool abandonFetch(MessageID id);
    bool abandonMappingOp(MessageID id);

    QString getCacheFolder() const { return _cacheDir; }
    // Node-level entries of the request tables, for checks that nothing is kept for a node.
    int trackedNodeCount() const;

public Q_SLOTS:
    void handleAssetGetReply(AssetMessagePointer message, AssetNodePointer senderNode);
    void handleAssetGetInfoReply(AssetMessagePointer message, AssetNodePointer senderNode);
    void handleAssetUploadReply(AssetMessagePointer message, AssetNodePointer senderNode);
    void handleAssetMappingOperationReply(AssetMessagePointer message, AssetNodePointer senderNode);
    void handleNodeKilled(AssetNodePointer node);
    void handleNodeClientConnectionReset(AssetNodePointer node);

    void initCaching();
    void cacheInfoRequest(QObject* reciever, QString slot);
    MiniPromise::Promise cacheInfoRequestAsync(MiniPromise::Promise deferred = nullptr);
    MiniPromise::Promise queryCacheMetaAsync(const QUrl& url, MiniPromise::Promise deferred = nullptr);
    MiniPromise::Promise loadFromCacheAsync(const QUrl& url, MiniPromise::Promise deferred = nullptr);
    MiniPromise::Promise saveToCacheAsync(const QUrl& url, const QByteArray& data,
                                          const QVariantMap& metadata = QVariantMap(),
                                          MiniPromise::Promise deferred = nullptr);
    void clearCache();

private:
    struct GetAssetRequestData {
        AssetMessagePointer message;
        ReceivedAssetCallback completionCallback;
        ProgressCallback progressCallback;
    };
    template <typename T>
    using NodeTable = QHash<AssetNodePointer, std::unordered_map<MessageID, T>>;

    MessageID nextMessageID();
    MessageID sendMappingOperation(const QByteArray& payload, MappingOperationCallback callback);
    void finishFetch(const AssetNodeWeakPointer& node, MessageID id, qint64 length);
    void failPendingFor(const AssetNodePointer& node);
    template <typename T>
    static void eraseEntry(NodeTable<T>& table, const AssetNodePointer& node, MessageID id);

    std::shared_ptr<AssetServerLink> _link;
    NodeTable<GetAssetRequestData> _pendingRequests;
    NodeTable<GetInfoCallback> _pendingInfoRequests;
    NodeTable<UploadResultCallback> _pendingUploads;
    NodeTable<MappingOperationCallback> _pendingMappingRequests;
    QString _cacheDir;
};

Q_DECLARE_METATYPE(AssetMessagePointer)
Q_DECLARE_METATYPE(AssetNodePointer)
