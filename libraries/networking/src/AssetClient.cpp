#include "AssetClient.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtNetwork/QNetworkDiskCache>

#include "AssetMessage.h"
#include "AssetReplies.h"
#include "AssetRequest.h"
#include "AssetUpload.h"
#include "HttpDate.h"
#include "MappingRequest.h"
#include "NetworkAccessManager.h"
#include "NetworkLogging.h"

namespace {
const qint64 MAXIMUM_CACHE_SIZE = 10737418240LL; // 10 GiB
const qint64 BYTES_PER_GIB = 1073741824LL;
const char* const LOCAL_DATA_PATH_PROPERTY = "com.corvalen.appLocalDataPath";
const QString CACHE_ERROR_MESSAGE = QStringLiteral("AssetClient::Error: %1 %2");

MessageID currentMessageID = 0;

// Little-endian writers of the request payloads.
class PayloadWriter {
public:
    template <typename T>
    PayloadWriter& write(T value) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
        return *this;
    }
    PayloadWriter& writeBytes(const QByteArray& data) {
        bytes.append(data);
        return *this;
    }
    PayloadWriter& writeString(const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        write<quint32>(quint32(utf8.size()));
        bytes.append(utf8);
        return *this;
    }
    QByteArray bytes;
};

QNetworkDiskCache* diskCacheOfThisThread() {
    return qobject_cast<QNetworkDiskCache*>(NetworkAccessManager::getInstance().cache());
}
} // namespace

AssetClient::AssetClient() {
    static const bool registered = [] {
        qRegisterMetaType<AssetMessagePointer>("AssetMessagePointer");
        qRegisterMetaType<AssetNodePointer>("AssetNodePointer");
        qRegisterMetaType<MiniPromise::Promise>("MiniPromise::Promise");
        return true;
    }();
    Q_UNUSED(registered);
    if (qApp) {
        _cacheDir = qApp->property(LOCAL_DATA_PATH_PROPERTY).toString();
    }
    setDeleter([](Dependency* dependency) { static_cast<AssetClient*>(dependency)->deleteLater(); });
}

AssetClient::~AssetClient() = default;

void AssetClient::setServerLink(std::shared_ptr<AssetServerLink> link) {
    _link = std::move(link);
}

int AssetClient::trackedNodeCount() const {
    QSet<AssetNodePointer> nodes;
    for (auto it = _pendingRequests.cbegin(); it != _pendingRequests.cend(); ++it)
        nodes << it.key();
    for (auto it = _pendingInfoRequests.cbegin(); it != _pendingInfoRequests.cend(); ++it)
        nodes << it.key();
    for (auto it = _pendingUploads.cbegin(); it != _pendingUploads.cend(); ++it)
        nodes << it.key();
    for (auto it = _pendingMappingRequests.cbegin(); it != _pendingMappingRequests.cend(); ++it)
        nodes << it.key();
    return nodes.size();
}

MessageID AssetClient::nextMessageID() {
    ++currentMessageID;
    if (currentMessageID == 0) {
        ++currentMessageID;
    }
    return currentMessageID;
}

template <typename T>
void AssetClient::eraseEntry(NodeTable<T>& table, const AssetNodePointer& node, MessageID id) {
    auto nodeIt = table.find(node);
    if (nodeIt == table.end()) {
        return;
    }
    nodeIt->erase(id);
    // An emptied node entry goes too, so the table keeps no node of a domain left long ago alive.
    if (nodeIt->empty()) {
        table.erase(nodeIt);
    }
}

// ---- request objects ----

template <typename T>
static T* onThreadOf(QObject* owner, T* request) {
    request->moveToThread(owner->thread());
    return request;
}

AssetRequest* AssetClient::createRequest(const AssetUtils::AssetHash& hash, const ByteRange& byteRange) {
    return onThreadOf(this, new AssetRequest(hash, byteRange));
}

AssetUpload* AssetClient::createUpload(const QByteArray& data) {
    return onThreadOf(this, new AssetUpload(data));
}

AssetUpload* AssetClient::createUpload(const QString& filename) {
    return onThreadOf(this, new AssetUpload(filename));
}

GetMappingRequest* AssetClient::createGetMappingRequest(const AssetUtils::AssetPath& path) {
    return onThreadOf(this, new GetMappingRequest(path));
}

GetAllMappingsRequest* AssetClient::createGetAllMappingsRequest() {
    return onThreadOf(this, new GetAllMappingsRequest());
}

DeleteMappingsRequest* AssetClient::createDeleteMappingsRequest(const AssetUtils::AssetPathList& paths) {
    return onThreadOf(this, new DeleteMappingsRequest(paths));
}

SetMappingRequest* AssetClient::createSetMappingRequest(const AssetUtils::AssetPath& path,
                                                        const AssetUtils::AssetHash& hash) {
    return onThreadOf(this, new SetMappingRequest(path, hash));
}

RenameMappingRequest* AssetClient::createRenameMappingRequest(const AssetUtils::AssetPath& oldPath,
                                                              const AssetUtils::AssetPath& newPath) {
    return onThreadOf(this, new RenameMappingRequest(oldPath, newPath));
}

SetBakingEnabledRequest* AssetClient::createSetBakingEnabledRequest(const AssetUtils::AssetPathList& path,
                                                                    bool enabled) {
    return onThreadOf(this, new SetBakingEnabledRequest(path, enabled));
}

// ---- sending ----

MessageID AssetClient::fetchAsset(const AssetUtils::AssetHash& hash, qint64 start, qint64 end,
                                  ReceivedAssetCallback callback, ProgressCallback progressCallback) {
    if (hash.length() != AssetUtils::SHA256_HASH_HEX_LENGTH) {
        qCWarning(assetClientLogCategory) << "Invalid hash size";
        return 0;
    }
    AssetNodePointer assetServer = _link ? _link->soloAssetServer() : AssetNodePointer();
    if (assetServer) {
        const MessageID id = nextMessageID();
        qCDebug(assetClientLogCategory) << "Requesting data from" << start << "to" << end << "of" << hash
                                        << "from asset-server.";
        PayloadWriter payload;
        payload.write<quint32>(id)
            .writeBytes(QByteArray::fromHex(hash.toLatin1()))
            .write<qint64>(start)
            .write<qint64>(end);
        if (_link->sendPacket(AssetPacketType::AssetGet, payload.bytes, assetServer) != -1) {
            _pendingRequests[assetServer][id] = {AssetMessagePointer(), std::move(callback),
                                                 std::move(progressCallback)};
            return id;
        }
    }
    callback(false, AssetUtils::NoError, QByteArray());
    return 0;
}

MessageID AssetClient::sendUpload(const QByteArray& data, UploadResultCallback callback) {
    AssetNodePointer assetServer = _link ? _link->soloAssetServer() : AssetNodePointer();
    if (assetServer) {
        const MessageID id = nextMessageID();
        PayloadWriter payload;
        payload.write<quint32>(id).write<quint64>(quint64(data.size())).writeBytes(data);
        if (_link->sendPacketList(AssetPacketType::AssetUpload, payload.bytes, assetServer) != -1) {
            _pendingUploads[assetServer][id] = std::move(callback);
            return id;
        }
    }
    callback(false, AssetUtils::NoError, QString());
    return 0;
}

MessageID AssetClient::sendMappingOperation(const QByteArray& operation, MappingOperationCallback callback) {
    AssetNodePointer assetServer = _link ? _link->soloAssetServer() : AssetNodePointer();
    if (assetServer) {
        const MessageID id = nextMessageID();
        PayloadWriter payload;
        payload.write<quint32>(id).writeBytes(operation);
        if (_link->sendPacketList(AssetPacketType::AssetMappingOperation, payload.bytes, assetServer) != -1) {
            _pendingMappingRequests[assetServer][id] = std::move(callback);
            return id;
        }
    }
    callback(false, AssetUtils::NoError, AssetMessagePointer());
    return 0;
}

MessageID AssetClient::queryMapping(const AssetUtils::AssetPath& path, MappingOperationCallback callback) {
    PayloadWriter op;
    op.write<quint8>(AssetUtils::Get).writeString(path);
    return sendMappingOperation(op.bytes, std::move(callback));
}

MessageID AssetClient::queryAllMappings(MappingOperationCallback callback) {
    PayloadWriter op;
    op.write<quint8>(AssetUtils::GetAll);
    return sendMappingOperation(op.bytes, std::move(callback));
}

MessageID AssetClient::storeMapping(const AssetUtils::AssetPath& path, const AssetUtils::AssetHash& hash,
                                    MappingOperationCallback callback) {
    PayloadWriter op;
    op.write<quint8>(AssetUtils::Set).writeString(path).writeBytes(QByteArray::fromHex(hash.toLatin1()));
    return sendMappingOperation(op.bytes, std::move(callback));
}

MessageID AssetClient::removeMappings(const AssetUtils::AssetPathList& paths, MappingOperationCallback callback) {
    PayloadWriter op;
    op.write<quint8>(AssetUtils::Delete).write<quint32>(quint32(paths.size()));
    for (const QString& path : paths) {
        op.writeString(path);
    }
    return sendMappingOperation(op.bytes, std::move(callback));
}

MessageID AssetClient::moveMapping(const AssetUtils::AssetPath& oldPath, const AssetUtils::AssetPath& newPath,
                                   MappingOperationCallback callback) {
    PayloadWriter op;
    op.write<quint8>(AssetUtils::Rename).writeString(oldPath).writeString(newPath);
    return sendMappingOperation(op.bytes, std::move(callback));
}

MessageID AssetClient::switchBaking(const AssetUtils::AssetPathList& paths, bool enabled,
                                    MappingOperationCallback callback) {
    PayloadWriter op;
    op.write<quint8>(AssetUtils::SetBakingEnabled).write<quint8>(enabled ? 1 : 0).write<quint32>(quint32(paths.size()));
    for (const QString& path : paths) {
        op.writeString(path);
    }
    return sendMappingOperation(op.bytes, std::move(callback));
}

bool AssetClient::abandonFetch(MessageID id) {
    for (auto nodeIt = _pendingRequests.begin(); nodeIt != _pendingRequests.end(); ++nodeIt) {
        auto entry = nodeIt->find(id);
        if (entry != nodeIt->end()) {
            if (entry->second.message) {
                entry->second.message->disconnect(this);
            }
            eraseEntry(_pendingRequests, nodeIt.key(), id);
            return true;
        }
    }
    return false;
}

bool AssetClient::abandonMappingOp(MessageID id) {
    for (auto nodeIt = _pendingMappingRequests.begin(); nodeIt != _pendingMappingRequests.end(); ++nodeIt) {
        if (nodeIt->count(id)) {
            eraseEntry(_pendingMappingRequests, nodeIt.key(), id);
            return true;
        }
    }
    return false;
}

// ---- replies ----

void AssetClient::handleAssetGetReply(AssetMessagePointer message, AssetNodePointer senderNode) {
    AssetReplies::GetReplyHeader header;
    const AssetReplies::ReadStatus status = AssetReplies::readGetReplyHeader(*message, header);
    if (status == AssetReplies::Truncated) {
        qCWarning(assetClientLogCategory) << "Dropping an asset reply too short for its header";
        return;
    }
    qCDebug(assetClientLogCategory).noquote() << "Got reply for asset: " + header.hash.toHex();
    auto nodeIt = _pendingRequests.find(senderNode);
    if (nodeIt == _pendingRequests.end()) {
        return;
    }
    auto entry = nodeIt->find(header.messageID);
    if (entry == nodeIt->end()) {
        return;
    }
    if (status == AssetReplies::Malformed) {
        qCWarning(assetClientLogCategory) << "Malformed asset reply for request" << header.messageID;
        auto callback = entry->second.completionCallback;
        eraseEntry(_pendingRequests, senderNode, header.messageID);
        callback(false, AssetUtils::NoError, QByteArray());
        return;
    }
    if (header.error != AssetUtils::NoError) {
        qCWarning(assetClientLogCategory) << "Failure getting asset: " << int(header.error);
    }
    const qint64 length = header.length;
    entry->second.message = message;
    const AssetNodeWeakPointer weakNode = senderNode;
    const MessageID id = header.messageID;
    connect(message.data(), &AssetMessage::progress, this, [this, weakNode, id, length](qlonglong size) {
        auto node = weakNode.toStrongRef();
        if (!node) {
            return;
        }
        auto nodeIt = _pendingRequests.find(node);
        if (nodeIt == _pendingRequests.end()) {
            return;
        }
        auto entry = nodeIt->find(id);
        if (entry != nodeIt->end() && entry->second.progressCallback) {
            entry->second.progressCallback(size, length);
        }
    });
    connect(message.data(), &AssetMessage::completed, this,
            [this, weakNode, id, length] { finishFetch(weakNode, id, length); });

    if (message->isComplete()) {
        message->disconnect(this);
        auto callback = entry->second.completionCallback;
        eraseEntry(_pendingRequests, senderNode, id);
        if (length == message->getBytesLeftToRead()) {
            callback(true, header.error, message->readAll());
        } else {
            callback(false, header.error, QByteArray());
        }
    }
}

void AssetClient::finishFetch(const AssetNodeWeakPointer& weakNode, MessageID id, qint64 length) {
    auto node = weakNode.toStrongRef();
    if (!node) {
        qCWarning(assetClientLogCategory) << "Got completed asset for node that no longer exists";
        return;
    }
    auto nodeIt = _pendingRequests.find(node);
    if (nodeIt == _pendingRequests.end()) {
        qCWarning(assetClientLogCategory) << "Got completed asset for a node that doesn't have any pending requests";
        return;
    }
    auto entry = nodeIt->find(id);
    if (entry == nodeIt->end()) {
        qCWarning(assetClientLogCategory) << "Got completed asset for a request that doesn't exist";
        return;
    }
    AssetMessagePointer message = entry->second.message;
    if (!message) {
        qCWarning(assetClientLogCategory) << "Got completed asset for a message that doesn't exist";
        return;
    }
    auto callback = entry->second.completionCallback;
    message->disconnect(this);
    eraseEntry(_pendingRequests, node, id);
    if (message->failed() || length != message->getBytesLeftToRead()) {
        callback(false, AssetUtils::NoError, QByteArray());
    } else {
        callback(true, AssetUtils::NoError, message->readAll());
    }
}

void AssetClient::handleAssetGetInfoReply(AssetMessagePointer message, AssetNodePointer senderNode) {
    AssetReplies::GetInfoReply reply;
    if (AssetReplies::readGetInfoReply(*message, reply) != AssetReplies::Ok) {
        qCWarning(assetClientLogCategory) << "Dropping a malformed asset info reply";
        return;
    }
    auto nodeIt = _pendingInfoRequests.find(senderNode);
    if (nodeIt == _pendingInfoRequests.end() || !nodeIt->count(reply.messageID)) {
        return;
    }
    auto callback = nodeIt->at(reply.messageID);
    eraseEntry(_pendingInfoRequests, senderNode, reply.messageID);
    callback(true, reply.error, {QString::fromLatin1(reply.hash.toHex()), reply.size});
}

void AssetClient::handleAssetUploadReply(AssetMessagePointer message, AssetNodePointer senderNode) {
    AssetReplies::UploadReply reply;
    const AssetReplies::ReadStatus status = AssetReplies::readUploadReply(*message, reply);
    if (status == AssetReplies::Truncated) {
        qCWarning(assetClientLogCategory) << "Dropping an upload reply too short for its header";
        return;
    }
    auto nodeIt = _pendingUploads.find(senderNode);
    if (nodeIt == _pendingUploads.end() || !nodeIt->count(reply.messageID)) {
        return;
    }
    auto callback = nodeIt->at(reply.messageID);
    eraseEntry(_pendingUploads, senderNode, reply.messageID);
    if (status == AssetReplies::Malformed) {
        qCWarning(assetClientLogCategory) << "Malformed upload reply for request" << reply.messageID;
        callback(false, AssetUtils::NoError, QString());
        return;
    }
    QString hashString;
    if (reply.error == AssetUtils::NoError) {
        hashString = QString::fromLatin1(reply.hash.toHex());
        qCDebug(assetClientLogCategory).noquote()
            << "Successfully uploaded asset to asset-server - SHA256 hash is " + hashString;
    } else {
        qCWarning(assetClientLogCategory) << "Error uploading file to asset server";
    }
    callback(true, reply.error, hashString);
}

void AssetClient::handleAssetMappingOperationReply(AssetMessagePointer message, AssetNodePointer senderNode) {
    AssetReplies::ReplyHeader header;
    if (AssetReplies::readReplyHeader(*message, header) != AssetReplies::Ok) {
        qCWarning(assetClientLogCategory) << "Dropping a mapping reply too short for its header";
        return;
    }
    auto nodeIt = _pendingMappingRequests.find(senderNode);
    if (nodeIt == _pendingMappingRequests.end() || !nodeIt->count(header.messageID)) {
        return;
    }
    auto callback = nodeIt->at(header.messageID);
    eraseEntry(_pendingMappingRequests, senderNode, header.messageID);
    callback(true, header.error, message);
}

// ---- node events ----

void AssetClient::failPendingFor(const AssetNodePointer& node) {
    auto downloads = _pendingRequests.take(node);
    for (auto& entry : downloads) {
        if (entry.second.message) {
            entry.second.message->disconnect(this);
        }
        entry.second.completionCallback(false, AssetUtils::NoError, QByteArray());
    }
    auto infos = _pendingInfoRequests.take(node);
    for (auto& entry : infos) {
        entry.second(false, AssetUtils::NoError, {QString(), 0});
    }
    auto mappings = _pendingMappingRequests.take(node);
    for (auto& entry : mappings) {
        entry.second(false, AssetUtils::NoError, AssetMessagePointer());
    }
}

void AssetClient::handleNodeKilled(AssetNodePointer node) {
    if (!_link || !_link->isAssetServer(node)) {
        return;
    }
    failPendingFor(node);
    auto uploads = _pendingUploads.take(node);
    for (auto& entry : uploads) {
        entry.second(false, AssetUtils::NoError, QString());
    }
}

void AssetClient::handleNodeClientConnectionReset(AssetNodePointer node) {
    if (!_link || !_link->isAssetServer(node)) {
        return;
    }
    qCDebug(assetClientLogCategory)
        << "AssetClient detected client connection reset handshake with Asset Server - failing any pending requests";
    failPendingFor(node);
}

// ---- disk cache ----

void AssetClient::initCaching() {
    QNetworkAccessManager& manager = NetworkAccessManager::getInstance();
    if (QAbstractNetworkCache* existing = manager.cache()) {
        if (auto diskCache = qobject_cast<QNetworkDiskCache*>(existing)) {
            qInfo() << "ResourceManager disk cache already setup at" << diskCache->cacheDirectory()
                    << "(size:" << diskCache->maximumCacheSize() / BYTES_PER_GIB << "GB)";
        }
        return;
    }
    if (_cacheDir.isEmpty()) {
        _cacheDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        if (_cacheDir.isEmpty()) {
            _cacheDir = "interfaceCache";
        }
    }
    auto cache = new QNetworkDiskCache();
    cache->setMaximumCacheSize(MAXIMUM_CACHE_SIZE);
    cache->setCacheDirectory(_cacheDir);
    manager.setCache(cache);
    qInfo() << "ResourceManager disk cache setup at" << _cacheDir << "(size:" << MAXIMUM_CACHE_SIZE / BYTES_PER_GIB
            << "GB)";
}

void AssetClient::cacheInfoRequest(QObject* reciever, QString slot) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "cacheInfoRequest", Qt::QueuedConnection, Q_ARG(QObject*, reciever),
                                  Q_ARG(QString, slot));
        return;
    }
    if (auto cache = diskCacheOfThisThread()) {
        QMetaObject::invokeMethod(reciever, slot.toLatin1().constData(), Qt::QueuedConnection,
                                  Q_ARG(QString, cache->cacheDirectory()), Q_ARG(qint64, cache->cacheSize()),
                                  Q_ARG(qint64, cache->maximumCacheSize()));
    } else {
        qCWarning(assetClientLogCategory) << "No disk cache to get info from.";
    }
}

MiniPromise::Promise AssetClient::cacheInfoRequestAsync(MiniPromise::Promise deferred) {
    if (!deferred) {
        deferred = makePromise("AssetClient::cacheInfoRequestAsync");
    }
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "cacheInfoRequestAsync", Qt::QueuedConnection,
                                  Q_ARG(MiniPromise::Promise, deferred));
        return deferred;
    }
    if (auto cache = diskCacheOfThisThread()) {
        deferred->resolve({
            {"cacheDirectory", cache->cacheDirectory()},
            {"cacheSize", cache->cacheSize()},
            {"maximumCacheSize", cache->maximumCacheSize()},
        });
    } else {
        deferred->reject(CACHE_ERROR_MESSAGE.arg("AssetClient::cacheInfoRequestAsync", "cache unavailable"));
    }
    return deferred;
}

MiniPromise::Promise AssetClient::queryCacheMetaAsync(const QUrl& url, MiniPromise::Promise deferred) {
    if (!deferred) {
        deferred = makePromise("AssetClient::queryCacheMetaAsync");
    }
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "queryCacheMetaAsync", Qt::QueuedConnection, Q_ARG(const QUrl&, url),
                                  Q_ARG(MiniPromise::Promise, deferred));
        return deferred;
    }
    QAbstractNetworkCache* cache = NetworkAccessManager::getInstance().cache();
    if (!cache) {
        deferred->reject(CACHE_ERROR_MESSAGE.arg("AssetClient::queryCacheMetaAsync", "cache unavailable"));
        return deferred;
    }
    const QNetworkCacheMetaData metaData = cache->metaData(url);
    if (!metaData.isValid()) {
        deferred->reject("invalid cache entry", {{"_url", url}, {"isValid", false}, {"metaDataURL", metaData.url()}});
        return deferred;
    }
    QVariantMap attributes;
    const auto cachedAttributes = metaData.attributes();
    for (auto it = cachedAttributes.cbegin(); it != cachedAttributes.cend(); ++it) {
        attributes[QString::number(int(it.key()))] = it.value();
    }
    QVariantMap rawHeaders;
    for (const auto& header : metaData.rawHeaders()) {
        rawHeaders[QString::fromLatin1(header.first)] = header.second;
    }
    deferred->resolve({
        {"_url", url},
        {"isValid", true},
        {"url", metaData.url()},
        {"expirationDate", metaData.expirationDate()},
        {"lastModified", metaData.lastModified()},
        {"saveToDisk", metaData.saveToDisk()},
        {"attributes", attributes},
        {"rawHeaders", rawHeaders},
    });
    return deferred;
}

MiniPromise::Promise AssetClient::loadFromCacheAsync(const QUrl& url, MiniPromise::Promise deferred) {
    if (!deferred) {
        deferred = makePromise("AssetClient::loadFromCacheAsync");
    }
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "loadFromCacheAsync", Qt::QueuedConnection, Q_ARG(const QUrl&, url),
                                  Q_ARG(MiniPromise::Promise, deferred));
        return deferred;
    }
    QAbstractNetworkCache* cache = NetworkAccessManager::getInstance().cache();
    if (!cache) {
        deferred->reject(CACHE_ERROR_MESSAGE.arg("AssetClient::loadFromCacheAsync", "cache unavailable"));
        return deferred;
    }
    auto metaRequest = makePromise(deferred->objectName());
    queryCacheMetaAsync(url, metaRequest);
    metaRequest->finally([&](QString error, QVariantMap metadata) {
        QVariantMap result{{"url", url}, {"metadata", metadata}, {"data", QByteArray()}};
        if (!error.isEmpty()) {
            deferred->reject(error, result);
            return;
        }
        if (QIODevice* device = cache->data(url)) {
            result["data"] = device->readAll();
            device->close();
            delete device;
        } else {
            error = CACHE_ERROR_MESSAGE.arg("AssetClient::loadFromCacheAsync", "error reading data");
        }
        deferred->settle(error, result);
    });
    return deferred;
}

MiniPromise::Promise AssetClient::saveToCacheAsync(const QUrl& url, const QByteArray& data, const QVariantMap& headers,
                                                   MiniPromise::Promise deferred) {
    if (!deferred) {
        deferred = makePromise("AssetClient::saveToCacheAsync");
    }
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "saveToCacheAsync", Qt::QueuedConnection, Q_ARG(const QUrl&, url),
                                  Q_ARG(const QByteArray&, data), Q_ARG(const QVariantMap&, headers),
                                  Q_ARG(MiniPromise::Promise, deferred));
        return deferred;
    }
    QAbstractNetworkCache* cache = NetworkAccessManager::getInstance().cache();
    if (!cache) {
        deferred->reject(CACHE_ERROR_MESSAGE.arg("AssetClient::saveToCacheAsync", "unavailable"));
        return deferred;
    }
    QNetworkCacheMetaData metaData;
    metaData.setUrl(url);
    metaData.setSaveToDisk(true);
    metaData.setLastModified(headers.contains("last-modified") ? parseHttpDate(headers["last-modified"].toString())
                                                               : QDateTime::currentDateTimeUtc());
    metaData.setExpirationDate(headers.contains("expires") ? parseHttpDate(headers["expires"].toString())
                                                           : QDateTime());
    if (QIODevice* device = cache->prepare(metaData)) {
        device->write(data);
        cache->insert(device);
        deferred->resolve({
            {"url", url},
            {"success", true},
            {"metaDataURL", metaData.url()},
            {"byteLength", data.size()},
            {"expirationDate", metaData.expirationDate()},
            {"lastModified", metaData.lastModified()},
        });
    } else {
        qCWarning(assetClientLogCategory) << "Could not save to disk cache";
        deferred->reject(CACHE_ERROR_MESSAGE.arg("AssetClient::saveToCacheAsync", "Could not save to disk cache"));
    }
    return deferred;
}

void AssetClient::clearCache() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "clearCache", Qt::QueuedConnection);
        return;
    }
    if (QAbstractNetworkCache* cache = NetworkAccessManager::getInstance().cache()) {
        qInfo() << "AssetClient::clearCache(): Clearing disk cache.";
        cache->clear();
    } else {
        qCWarning(assetClientLogCategory) << "No disk cache to clear.";
    }
}
