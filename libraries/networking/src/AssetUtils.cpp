#include "AssetUtils.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QAbstractNetworkCache>
#include <QtNetwork/QNetworkAccessManager>

#include "NetworkAccessManager.h"
#include "NetworkingConstants.h"

namespace AssetUtils {

namespace {
const QRegularExpression& hashPattern() {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QString("^[a-fA-F0-9]{%1}$").arg(SHA256_HASH_HEX_LENGTH)));
    return pattern;
}
const QRegularExpression& pathPattern() {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QString("^\\/([^\\/\\0]+(\\/)?)+$")));
    return pattern;
}
const QRegularExpression& filePathPattern() {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QString("^(\\/[^\\/\\0]+)+$")));
    return pattern;
}
} // namespace

QByteArray hashData(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QString hashDataHex(const QByteArray& data) {
    return QString::fromLatin1(hashData(data).toHex());
}

bool isValidHash(const QString& hashString) {
    return hashPattern().match(hashString).hasMatch();
}

bool isValidPath(const QString& path) {
    return pathPattern().match(path).hasMatch();
}

bool isValidFilePath(const QString& path) {
    return filePathPattern().match(path).hasMatch();
}

QUrl getATPUrl(const QString& input) {
    const QUrl url(input, QUrl::TolerantMode);
    if (!url.scheme().isEmpty() && url.scheme() != NetworkingConstants::SCHEME_ATP) {
        return QUrl();
    }
    const QString path = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::StripTrailingSlash |
                                      QUrl::NormalizePathSegments);
    const QString baseName = QFileInfo(url.path(QUrl::FullyDecoded)).baseName();
    if (isValidPath(path) || isValidHash(baseName)) {
        return QUrl(QString("%1:%2").arg(NetworkingConstants::SCHEME_ATP, path));
    }
    return QUrl();
}

QString extractAssetHash(const QString& input) {
    if (isValidHash(input)) {
        return input;
    }
    const QString baseName = QFileInfo(getATPUrl(input).path(QUrl::FullyDecoded)).baseName();
    return isValidHash(baseName) ? baseName : QString();
}

QByteArray loadFromCache(const QUrl& url) {
    QAbstractNetworkCache* cache = NetworkAccessManager::getInstance().cache();
    if (!cache) {
        return QByteArray();
    }
    QIODevice* device = cache->data(url);
    if (!device) {
        return QByteArray();
    }
    QByteArray data = device->readAll();
    delete device;
    // An empty asset is still a hit.
    return data.isNull() ? QByteArray("") : data;
}

bool saveToCache(const QUrl& url, const QByteArray& data) {
    QAbstractNetworkCache* cache = NetworkAccessManager::getInstance().cache();
    if (!cache || cache->metaData(url).isValid()) {
        return false;
    }
    QNetworkCacheMetaData metaData;
    metaData.setUrl(url);
    metaData.setSaveToDisk(true);
    metaData.setLastModified(QDateTime::currentDateTime());
    metaData.setExpirationDate(QDateTime());
    QIODevice* device = cache->prepare(metaData);
    if (!device) {
        return false;
    }
    device->write(data);
    cache->insert(device);
    return true;
}

void removeFromCache(const QUrl& url) {
    if (QAbstractNetworkCache* cache = NetworkAccessManager::getInstance().cache()) {
        cache->remove(url);
    }
}

QString stringForBakingStatus(BakingStatus status) {
    switch (status) {
    case NotBaked:
        return "Not Baked";
    case Pending:
        return "Pending";
    case Baking:
        return "Baking";
    case Baked:
        return "Baked";
    case Error:
        return "Error";
    default:
        return "--";
    }
}

} // namespace AssetUtils
