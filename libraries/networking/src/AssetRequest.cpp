#include "AssetRequest.h"

#include <atomic>

#include <QtCore/QMetaEnum>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <DependencyManager.h>

#include "AssetClient.h"
#include "NetworkLogging.h"

namespace {
std::atomic<int> requestCount{0};
}

AssetRequest::AssetRequest(const AssetUtils::AssetHash& hash, const ByteRange& byteRange)
    : _requestID(++requestCount), _hash(hash), _byteRange(byteRange) {}

AssetRequest::~AssetRequest() {
    if (_assetRequestID) {
        if (auto assetClient = DependencyManager::get<AssetClient>()) {
            assetClient->abandonFetch(_assetRequestID);
        }
    }
}

QString AssetRequest::getErrorString() const {
    if (_error == NoError) {
        return QString();
    }
    return QString::fromLatin1(QMetaEnum::fromType<Error>().valueToKey(_error));
}

void AssetRequest::finishWith(Error error) {
    _error = error;
    _state = Finished;
    Q_EMIT finished(this);
}

bool AssetRequest::answerFromCache() {
    const QUrl cacheKey = AssetUtils::getATPUrl(_hash);
    const QByteArray cached = AssetUtils::loadFromCache(cacheKey);
    if (cached.isNull()) {
        return false;
    }
    // A damaged or planted entry is dropped and fetched again rather than used.
    if (AssetUtils::hashDataHex(cached) != _hash) {
        qCWarning(assetClientLogCategory) << "Cached asset" << _hash << "failed verification; fetching it again";
        AssetUtils::removeFromCache(cacheKey);
        return false;
    }
    ByteRange range = _byteRange;
    if (!range.fixupRange(cached.size())) {
        _data.clear();
        finishWith(InvalidByteRange);
        return true;
    }
    // A range is cut from the verified whole; the range itself can't be checked against the hash.
    _data = _byteRange.isSet() ? cached.mid(int(range.fromInclusive), int(range.size())) : cached;
    _loadedFromCache = true;
    finishWith(NoError);
    return true;
}

void AssetRequest::start() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "start", Qt::AutoConnection);
        return;
    }
    if (_state != NotStarted) {
        qCWarning(assetClientLogCategory) << "AssetRequest already started.";
        return;
    }
    if (!AssetUtils::isValidHash(_hash)) {
        finishWith(InvalidHash);
        return;
    }
    // Hashes are compared and cached in lower case, whatever case they were given in.
    _hash = _hash.toLower();
    if (answerFromCache()) {
        return;
    }
    _state = WaitingForData;
    auto assetClient = DependencyManager::get<AssetClient>();
    if (!assetClient) {
        finishWith(NetworkError);
        return;
    }
    QPointer<AssetRequest> that = this;
    const QString hash = _hash;
    _assetRequestID = assetClient->fetchAsset(
        _hash, _byteRange.fromInclusive, _byteRange.toExclusive,
        [that, hash](bool responseReceived, AssetUtils::AssetServerError serverError, const QByteArray& data) {
            if (!that) {
                qCWarning(assetClientLogCategory) << "Got reply for dead asset request " << hash;
                return;
            }
            that->_assetRequestID = 0;
            Error error = NoError;
            if (!responseReceived) {
                error = NetworkError;
            } else if (serverError == AssetUtils::AssetNotFound) {
                error = NotFound;
            } else if (serverError == AssetUtils::InvalidByteRange) {
                error = InvalidByteRange;
            } else if (serverError != AssetUtils::NoError) {
                error = UnknownError;
            }
            // Only a whole asset can be checked; a range is handed over unverified.
            if (error == NoError && !that->_byteRange.isSet() && AssetUtils::hashDataHex(data) != that->_hash) {
                error = HashVerificationFailed;
            }
            if (error == NoError) {
                that->_data = data;
                that->_totalReceived += data.size();
                Q_EMIT that->progress(that->_totalReceived, data.size());
                if (!that->_byteRange.isSet()) {
                    AssetUtils::saveToCache(AssetUtils::getATPUrl(that->_hash), data);
                }
            } else {
                qCWarning(assetClientLogCategory) << "Got error retrieving asset" << that->_hash << "- error code"
                                                  << QMetaEnum::fromType<Error>().valueToKey(error);
            }
            that->finishWith(error);
        },
        [that](qint64 totalReceived, qint64 total) {
            if (that) {
                Q_EMIT that->progress(totalReceived, total);
            }
        });
}
