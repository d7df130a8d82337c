#pragma once

// One fetch of one URL, optionally a byte range of it; the concrete requests fetch by scheme.

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QUrl>

#include "ByteRange.h"

class ResourceRequest : public QObject {
    Q_OBJECT
public:
    enum State { NotStarted = 0, InProgress, Finished };

    enum Result {
        Success,
        Error,
        Timeout,
        ServerUnavailable,
        AccessDenied,
        InvalidByteRange,
        InvalidURL,
        NotFound,
        RedirectFail
    };
    Q_ENUM(Result)

    explicit ResourceRequest(const QUrl& url, bool isObservable = true, qint64 callerId = -1,
                             const QString& extra = QString());
    ~ResourceRequest() override = default;

    QUrl getUrl() const { return _url; }
    QUrl getRelativePathUrl() const { return _relativePathURL; }
    QByteArray getData() const { return _data; }
    State getState() const { return _state; }
    Result getResult() const { return _result; }
    QString getResultString() const { return getResultString(_result); }
    static QString getResultString(Result result);
    bool loadedFromCache() const { return _loadedFromCache; }
    bool getRangeRequestSuccessful() const { return _rangeRequestSuccessful; }
    qint64 getTotalSizeOfResource() const { return _totalSizeOfResource; }
    QString getWebMediaType() const { return _webMediaType; }
    ByteRange getByteRange() const { return _byteRange; }
    bool isObservable() const { return _isObservable; }
    qint64 getCallerId() const { return _callerId; }
    QString getExtra() const { return _extra; }

    void setFailOnRedirect(bool failOnRedirect) { _failOnRedirect = failOnRedirect; }
    void setCacheEnabled(bool value) { _cacheEnabled = value; }
    void setByteRange(ByteRange byteRange) { _byteRange = byteRange; }

public Q_SLOTS:
    void send();

Q_SIGNALS:
    void progress(qint64 bytesReceived, qint64 bytesTotal);
    void finished();

protected:
    virtual void doSend() = 0;
    void recordBytesDownloaded(const QString& statName, qint64 bytesReceived);
    // Adds to a named counter of the process's statistics.
    static void countStat(const QString& name, qint64 delta = 1);
    // Sets the result and the finished state and emits finished, in that order.
    void finish(Result result);

    QUrl _url;
    QUrl _relativePathURL;
    State _state{NotStarted};
    Result _result{Success};
    QByteArray _data;
    bool _failOnRedirect{false};
    bool _cacheEnabled{true};
    bool _loadedFromCache{false};
    ByteRange _byteRange;
    bool _rangeRequestSuccessful{false};
    qint64 _totalSizeOfResource{0};
    QString _webMediaType;
    qint64 _lastRecordedBytesDownloaded{0};
    bool _isObservable;
    qint64 _callerId;
    QString _extra;
};
