#include "BaseAssetScriptingInterface.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <Clock.h>
#include <DependencyManager.h>
#include <Gzip.h>

#include "AssetClient.h"
#include "AssetRequest.h"
#include "AssetUpload.h"
#include "AssetUtils.h"
#include "MappingRequest.h"
#include "NetworkLogging.h"
#include "NetworkingConstants.h"

QString BaseAssetScriptingInterface::contentTypeOf(const QByteArray& bytes) {
    static const QMimeDatabase database;
    return database.mimeTypeForData(bytes).name();
}

BaseAssetScriptingInterface::BaseAssetScriptingInterface(QObject* parent) : QObject(parent) {}

bool BaseAssetScriptingInterface::isValidPath(QString input) {
    return AssetUtils::isValidPath(input);
}
bool BaseAssetScriptingInterface::isValidFilePath(QString input) {
    return AssetUtils::isValidFilePath(input);
}
QUrl BaseAssetScriptingInterface::getATPUrl(QString input) {
    return AssetUtils::getATPUrl(input);
}
QString BaseAssetScriptingInterface::extractAssetHash(QString input) {
    return AssetUtils::extractAssetHash(input);
}
bool BaseAssetScriptingInterface::isValidHash(QString input) {
    return AssetUtils::isValidHash(input);
}
QByteArray BaseAssetScriptingInterface::hashData(const QByteArray& data) {
    return AssetUtils::hashData(data);
}
QString BaseAssetScriptingInterface::hashDataHex(const QByteArray& data) {
    return AssetUtils::hashDataHex(data);
}

QSharedPointer<AssetClient> BaseAssetScriptingInterface::assetClient() {
    auto client =
        DependencyManager::isSet<AssetClient>() ? DependencyManager::get<AssetClient>() : QSharedPointer<AssetClient>();
    if (!client) {
        qCDebug(assetClientLogCategory) << "BaseAssetScriptingInterface::assetClient unavailable";
    }
    return client;
}

bool BaseAssetScriptingInterface::initializeCache() {
    auto client = assetClient();
    if (!client) {
        return false;
    }
    if (_cacheReady) {
        return true;
    }
    QMetaObject::invokeMethod(client.data(), "initCaching");
    auto status = makePromise("BaseAssetScriptingInterface--queryCacheStatus");
    QPointer<BaseAssetScriptingInterface> that = this;
    status->then([that](QVariantMap result) {
        if (that) {
            that->_cacheReady = !result.value("cacheDirectory").toString().isEmpty();
        }
    });
    status->fail([](QString error, QVariantMap) {
        qCDebug(assetClientLogCategory) << "BaseAssetScriptingInterface::queryCacheStatus ERROR"
                                        << QThread::currentThread() << error;
    });
    client->cacheInfoRequestAsync(status);
    return false;
}

BaseAssetScriptingInterface::Promise BaseAssetScriptingInterface::refuseNonAssetUrl(const QString& operation,
                                                                                    const QUrl& url) {
    if (url.scheme() == NetworkingConstants::SCHEME_ATP) {
        return nullptr;
    }
    return makePromise(operation)->reject(operation + ": only atp: URLs can be used with the asset cache",
                                          {{"_url", url}});
}

BaseAssetScriptingInterface::Promise BaseAssetScriptingInterface::getCacheStatus() {
    auto deferred = makePromise("BaseAssetScriptingInterface::getCacheStatus");
    auto client = assetClient();
    return client ? client->cacheInfoRequestAsync(deferred) : deferred->reject("asset client unavailable");
}

BaseAssetScriptingInterface::Promise BaseAssetScriptingInterface::queryCacheMeta(const QUrl& url) {
    if (auto refused = refuseNonAssetUrl("BaseAssetScriptingInterface::queryCacheMeta", url)) {
        return refused;
    }
    auto deferred = makePromise("BaseAssetScriptingInterface::queryCacheMeta");
    auto client = assetClient();
    return client ? client->queryCacheMetaAsync(url, deferred) : deferred->reject("asset client unavailable");
}

BaseAssetScriptingInterface::Promise BaseAssetScriptingInterface::saveToCache(const QUrl& url, const QByteArray& data,
                                                                              const QVariantMap& metadata) {
    if (auto refused = refuseNonAssetUrl("BaseAssetScriptingInterface::saveToCache", url)) {
        return refused;
    }
    auto deferred = makePromise("BaseAssetScriptingInterface::saveToCache");
    auto client = assetClient();
    return client ? client->saveToCacheAsync(url, data, metadata, deferred)
                  : deferred->reject("asset client unavailable");
}

BaseAssetScriptingInterface::Promise BaseAssetScriptingInterface::loadFromCache(const QUrl& url, bool decompress,
                                                                                const QString& responseType) {
    if (auto refused = refuseNonAssetUrl("BaseAssetScriptingInterface::loadFromCache", url)) {
        return refused;
    }
    const QVariantMap metadata{{"_type", "cache"}, {"url", url}, {"responseType", responseType}};
    auto retrieval = makePromise("loadFromCache-retrieval");
    auto client = assetClient();
    Promise downloaded =
        client ? client->loadFromCacheAsync(url, retrieval) : retrieval->reject("asset client unavailable");
    return loadPipeline(downloaded, "loadFromCache", metadata, decompress, responseType);
}

BaseAssetScriptingInterface::Promise BaseAssetScriptingInterface::loadAsset(QString asset, bool decompress,
                                                                            QString responseType) {
    const QString hash = AssetUtils::extractAssetHash(asset);
    const QVariantMap metadata{{"_asset", asset},
                               {"_type", "download"},
                               {"hash", hash},
                               {"url", QString("%1:%2").arg(NetworkingConstants::SCHEME_ATP, hash)},
                               {"responseType", responseType}};
    Promise downloaded = downloadBytes(hash);
    downloaded->seedResult(metadata);
    return loadPipeline(downloaded, "loadAsset", metadata, decompress, responseType);
}

BaseAssetScriptingInterface::Promise BaseAssetScriptingInterface::loadPipeline(Promise downloaded, const QString& hint,
                                                                               const QVariantMap& metadata,
                                                                               bool decompress,
                                                                               const QString& responseType) {
    auto completed = makePromise(hint + "::completed");
    auto fetched = makePromise(hint + "::fetched");
    downloaded->seedResult(metadata);
    downloaded->fail(fetched);
    QPointer<BaseAssetScriptingInterface> that = this;
    if (decompress) {
        downloaded->then([that, fetched](QVariantMap result) {
            fetched->seedResult(result);
            if (!that) {
                fetched->reject("asset interface gone", result);
                return;
            }
            auto decompressed = that->decompressBytes(result.value("data").toByteArray());
            decompressed->seedResult(result);
            decompressed->finally([fetched](QString error, QVariantMap result) { fetched->handle(error, result); });
        });
    } else {
        downloaded->then(fetched);
    }
    fetched->fail(completed);
    fetched->then([that, completed, responseType](QVariantMap result) {
        if (!that) {
            completed->reject("asset interface gone", result);
            return;
        }
        auto converted = that->convertBytes(result.value("data").toByteArray(), responseType);
        converted->seedResult(result);
        converted->finally([completed](QString error, QVariantMap result) { completed->handle(error, result); });
    });
    return completed;
}

BaseAssetScriptingInterface::Promise BaseAssetScriptingInterface::compressBytes(const QByteArray& bytes, int level) {
    const qint64 start = qint64(microsecondsSinceEpoch());
    auto deferred = makePromise("BaseAssetScriptingInterface::compressBytes");
    QByteArray compressed;
    if (!gzip(bytes, compressed, level)) {
        return deferred->reject("gzip error");
    }
    const qint64 end = qint64(microsecondsSinceEpoch());
    return deferred->resolve({{"_uncompressedByteLength", bytes.size()},
                              {"_uncompressedContentType", contentTypeOf(bytes)},
                              {"_compressMS", double(end - start) / 1000.0},
                              {"compressed", true},
                              {"byteLength", compressed.size()},
                              {"contentType", contentTypeOf(compressed)},
                              {"data", compressed}});
}

BaseAssetScriptingInterface::Promise BaseAssetScriptingInterface::decompressBytes(const QByteArray& bytes) {
    const qint64 start = qint64(microsecondsSinceEpoch());
    auto deferred = makePromise("BaseAssetScriptingInterface::decompressBytes");
    QByteArray decompressed;
    // Capped, so a small download can't be inflated into all of memory.
    if (!gunzip(bytes, decompressed)) {
        return deferred->reject("gunzip error");
    }
    const qint64 end = qint64(microsecondsSinceEpoch());
    return deferred->resolve({{"_compressedByteLength", bytes.size()},
                              {"_compressedContentType", contentTypeOf(bytes)},
                              {"_compressMS", double(end - start) / 1000.0},
                              {"decompressed", true},
                              {"byteLength", decompressed.size()},
                              {"contentType", contentTypeOf(decompressed)},
                              {"data", decompressed}});
}

BaseAssetScriptingInterface::Promise BaseAssetScriptingInterface::convertBytes(const QByteArray& bytes,
                                                                               const QString& responseType) {
    QVariantMap result{
        {"_contentType", contentTypeOf(bytes)}, {"_byteLength", bytes.size()}, {"_responseType", responseType}};
    auto deferred = makePromise("BaseAssetScriptingInterface::convertBytes");
    QString error;
    if (!RESPONSE_TYPES.contains(responseType)) {
        error = QString("convertBytes: invalid responseType: '%1' (expected: %2)")
                    .arg(responseType, RESPONSE_TYPES.join(" | "));
    } else if (responseType == "arraybuffer") {
        result["response"] = bytes;
    } else if (responseType == "text") {
        result["response"] = QString::fromUtf8(bytes);
    } else {
        QJsonParseError status;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &status);
        if (status.error != QJsonParseError::NoError) {
            result = {{"error", int(status.error)}, {"offset", status.offset}};
            error = "JSON Parse Error: " + status.errorString();
        } else {
            result["response"] = document.isArray() ? QVariant(document.array().toVariantList())
                                                    : QVariant(document.object().toVariantMap());
        }
    }
    if (error.isEmpty() && (responseType == "text" || responseType == "arraybuffer")) {
        const QByteArray responseBytes =
            responseType == "text" ? result["response"].toString().toUtf8() : result["response"].toByteArray();
        result["contentType"] = contentTypeOf(responseBytes);
        result["byteLength"] = responseBytes.size();
        result["responseType"] = responseType;
    }
    return deferred->handle(error, result);
}

BaseAssetScriptingInterface::Promise BaseAssetScriptingInterface::downloadBytes(QString hash) {
    auto client = assetClient();
    auto deferred = makePromise("BaseAssetScriptingInterface::downloadBytes");
    if (!client) {
        return deferred->reject("NetworkError", {{"error", int(AssetRequest::NetworkError)}});
    }
    AssetRequest* request = client->createRequest(hash, ByteRange());
    connect(request, &AssetRequest::finished, request, [deferred](AssetRequest* request) {
        if (request->getError() == AssetRequest::NoError) {
            const QByteArray data = request->getData();
            deferred->resolve({{"url", AssetUtils::getATPUrl(request->getHash())},
                               {"hash", request->getHash()},
                               {"cached", request->loadedFromCache()},
                               {"contentType", contentTypeOf(data)},
                               {"data", data}});
        } else {
            deferred->reject(request->getErrorString(), {{"error", int(request->getError())}});
        }
        request->deleteLater();
    });
    request->start();
    return deferred;
}

BaseAssetScriptingInterface::Promise BaseAssetScriptingInterface::uploadBytes(const QByteArray& bytes) {
    auto client = assetClient();
    auto deferred = makePromise("BaseAssetScriptingInterface::uploadBytes");
    if (!client) {
        return deferred->reject("asset client unavailable", {{"error", int(AssetUpload::NetworkError)}});
    }
    AssetUpload* upload = client->createUpload(bytes);
    const int length = bytes.size();
    connect(upload, &AssetUpload::finished, upload, [deferred, length](AssetUpload* upload, const QString& hash) {
        if (upload->getError() != AssetUpload::NoError) {
            deferred->reject(upload->getErrorString(), {{"error", int(upload->getError())}});
        } else {
            deferred->resolve({{"hash", hash},
                               {"url", AssetUtils::getATPUrl(hash).toString()},
                               {"filename", upload->getFilename()},
                               {"byteLength", length}});
        }
        upload->deleteLater();
    });
    upload->start();
    return deferred;
}

BaseAssetScriptingInterface::Promise BaseAssetScriptingInterface::getAssetInfo(QString asset) {
    auto deferred = makePromise("BaseAssetScriptingInterface::getAssetInfo");
    const QUrl url = AssetUtils::getATPUrl(asset);
    const QString path = url.path(QUrl::FullyDecoded);
    const QString hash = AssetUtils::extractAssetHash(asset);
    if (AssetUtils::isValidHash(hash)) {
        return deferred->resolve({{"hash", hash}, {"path", path}, {"url", url}});
    }
    if (!AssetUtils::isValidFilePath(path)) {
        return deferred->reject("invalid ATP file path: " + asset + "(" + path + ")");
    }
    auto client = assetClient();
    if (!client) {
        return deferred->reject("Unable to communicate with Asset Server",
                                {{"error", int(MappingRequest::NetworkError)}});
    }
    GetMappingRequest* request = client->createGetMappingRequest(path);
    connect(request, &GetMappingRequest::finished, request, [deferred, hash, path, url](GetMappingRequest* request) {
        if (request->getError() != MappingRequest::NoError) {
            deferred->reject(request->getErrorString(), {{"error", int(request->getError())}});
        } else {
            deferred->resolve({{"_hash", hash},
                               {"_path", path},
                               {"_url", url},
                               {"url", url},
                               {"hash", request->getHash()},
                               {"hashURL", AssetUtils::getATPUrl(request->getHash()).toString()},
                               {"wasRedirected", request->wasRedirected()},
                               {"path", request->wasRedirected() ? request->getRedirectedPath() : path}});
        }
        request->deleteLater();
    });
    request->start();
    return deferred;
}

BaseAssetScriptingInterface::Promise BaseAssetScriptingInterface::symlinkAsset(QString hash, QString path) {
    auto deferred = makePromise("BaseAssetScriptingInterface::symlinkAsset");
    auto client = assetClient();
    if (!client) {
        return deferred->reject("Unable to communicate with Asset Server",
                                {{"error", int(MappingRequest::NetworkError)}});
    }
    SetMappingRequest* request = client->createSetMappingRequest(path, hash);
    connect(request, &SetMappingRequest::finished, request, [deferred, hash, path](SetMappingRequest* request) {
        if (request->getError() != MappingRequest::NoError) {
            deferred->reject(request->getErrorString(), {{"error", int(request->getError())}});
        } else {
            deferred->resolve({{"_hash", hash},
                               {"_path", path},
                               {"hash", request->getHash()},
                               {"path", request->getPath()},
                               {"url", AssetUtils::getATPUrl(request->getPath()).toString()}});
        }
        request->deleteLater();
    });
    request->start();
    return deferred;
}
