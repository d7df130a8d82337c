#pragma once

// One download of an asset by hash, whole or a byte range of it, through the disk cache.

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include "AssetUtils.h"
#include "ByteRange.h"

class AssetRequest : public QObject {
    Q_OBJECT
public:
    enum State { NotStarted = 0, WaitingForData, Finished };
    enum Error {
        NoError,
        NotFound,
        InvalidByteRange,
        InvalidHash,
        HashVerificationFailed,
        SizeVerificationFailed,
        NetworkError,
        UnknownError
    };
    Q_ENUM(Error)

    AssetRequest(const AssetUtils::AssetHash& hash, const ByteRange& byteRange = ByteRange());
    ~AssetRequest() override;

    Q_INVOKABLE void start();

    const QByteArray& getData() const { return _data; }
    Error getError() const { return _error; }
    QString getErrorString() const;
    const QString& getHash() const { return _hash; }
    State getState() const { return _state; }
    ByteRange getByteRange() const { return _byteRange; }
    bool loadedFromCache() const { return _loadedFromCache; }

Q_SIGNALS:
    void finished(AssetRequest* thisRequest);
    void progress(qint64 totalReceived, qint64 total);

private:
    void finishWith(Error error);
    // A whole cached asset that hashes right, cut to the range; false on a miss or a bad entry.
    bool answerFromCache();

    int _requestID;
    State _state{NotStarted};
    Error _error{NoError};
    qint64 _totalReceived{0};
    QString _hash;
    QByteArray _data;
    quint32 _assetRequestID{0};
    ByteRange _byteRange;
    bool _loadedFromCache{false};
};
