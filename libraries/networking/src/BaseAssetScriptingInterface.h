#pragma once

// The engine-independent core of the scripts' asset object: names and hashes, the asset server and
// the local asset cache, each asynchronous operation answering through a promise.

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <MiniPromise.h>

class AssetClient;

class BaseAssetScriptingInterface : public QObject {
    Q_OBJECT
public:
    using Promise = MiniPromise::Promise;

    explicit BaseAssetScriptingInterface(QObject* parent = nullptr);

    Q_INVOKABLE bool isValidPath(QString input);
    Q_INVOKABLE bool isValidFilePath(QString input);
    Q_INVOKABLE QUrl getATPUrl(QString input);
    Q_INVOKABLE QString extractAssetHash(QString input);
    Q_INVOKABLE bool isValidHash(QString input);
    Q_INVOKABLE QByteArray hashData(const QByteArray& data);
    Q_INVOKABLE QString hashDataHex(const QByteArray& data);

    QSharedPointer<AssetClient> assetClient();
    bool initializeCache();

    Promise getCacheStatus();
    // The disk cache is reached for "atp:" URLs only: scripts can't read or plant the entries of web
    // or local content.
    Promise queryCacheMeta(const QUrl& url);
    Promise saveToCache(const QUrl& url, const QByteArray& data, const QVariantMap& metadata = QVariantMap());
    Promise loadFromCache(const QUrl& url, bool decompress = false, const QString& responseType = "text");

    Promise loadAsset(QString asset, bool decompress, QString responseType);
    Promise getAssetInfo(QString asset);
    Promise symlinkAsset(QString hash, QString path);
    Promise uploadBytes(const QByteArray& bytes);
    Promise downloadBytes(QString hash);
    Promise compressBytes(const QByteArray& bytes, int level = -1);
    Promise decompressBytes(const QByteArray& bytes);
    Promise convertBytes(const QByteArray& bytes, const QString& responseType);
    // The MIME type the bytes look like; the costly part of every result that reports one.
    static QString contentTypeOf(const QByteArray& bytes);

    const QStringList RESPONSE_TYPES{"text", "arraybuffer", "json"};

private:
    Promise loadPipeline(Promise downloaded, const QString& hint, const QVariantMap& metadata, bool decompress,
                         const QString& responseType);
    Promise refuseNonAssetUrl(const QString& operation, const QUrl& url);

    bool _cacheReady{false};
};
