#pragma once

// One GET of an http(s) or ftp URL through the thread's network access manager, with a byte range
// and an inactivity time-out.

#include "ResourceRequest.h"

class QNetworkReply;
class QTimer;

class HTTPResourceRequest : public ResourceRequest {
    Q_OBJECT
public:
    HTTPResourceRequest(const QUrl& url, bool isObservable = true, qint64 callerId = -1);
    ~HTTPResourceRequest() override;

    // Milliseconds without progress after which a request gives up (10 s unless tests change it).
    static void setInactivityTimeout(int msecs);
    static int getInactivityTimeout();

    // The total size a "Content-Range" value names; false when it cannot be read.
    static bool parseContentRangeTotal(const QByteArray& header, qint64& total);

protected:
    void doSend() override;

private Q_SLOTS:
    void onTimeout();
    void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void onRequestFinished();

private:
    void cleanupTimer();

    QTimer* _sendTimer{nullptr};
    QNetworkReply* _reply{nullptr};
};
