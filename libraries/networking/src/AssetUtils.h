#pragma once

// Names of assets: hashes, mapping paths and "atp:" URLs, the asset server's result codes, and the
// asset disk cache as the requests reach it.

#include <cstdint>

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

namespace AssetUtils {

using AssetHash = QString;
using AssetPath = QString;
using AssetPathList = QStringList;

constexpr int SHA256_HASH_LENGTH = 32;
constexpr int SHA256_HASH_HEX_LENGTH = 64;

enum AssetServerError : uint8_t {
    NoError = 0,
    AssetNotFound = 1,
    InvalidByteRange = 2,
    AssetTooLarge = 3,
    PermissionDenied = 4,
    MappingOperationFailed = 5,
    FileOperationFailed = 6,
};

enum AssetMappingOperationType : uint8_t { Get = 0, GetAll, Set, Delete, Rename, SetBakingEnabled };

enum BakingStatus : uint32_t { Irrelevant = 0, NotBaked, Pending, Baking, Baked, Error };

struct MappingInfo {
    QString hash;
    BakingStatus status{Irrelevant};
    QString bakingErrors;
};
using Mappings = QMap<AssetPath, MappingInfo>;

QByteArray hashData(const QByteArray& data);
// Lower-case hex, the one form in which hashes are compared and used as cache keys.
QString hashDataHex(const QByteArray& data);

bool isValidHash(const QString& hashString);
bool isValidPath(const QString& path);
bool isValidFilePath(const QString& path);

QUrl getATPUrl(const QString& input);
QString extractAssetHash(const QString& input);

// The asset disk cache of the calling thread's network access manager.
QByteArray loadFromCache(const QUrl& url);
bool saveToCache(const QUrl& url, const QByteArray& data);
void removeFromCache(const QUrl& url);

QString stringForBakingStatus(BakingStatus status);

} // namespace AssetUtils
