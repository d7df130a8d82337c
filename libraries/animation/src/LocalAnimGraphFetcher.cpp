// Reads a graph document from a local file or a file: URL; any other URL fails as an unknown
// protocol until the resources library supplies a fetcher.

#include "LocalAnimGraphFetcher.h"

#include <QtCore/QFile>

void LocalAnimGraphFetcher::attemptRequest() {
    if (_requesting) {
        return;
    }
    _requesting = true;
    // Queued, so whoever asked can connect before the answer arrives.
    QMetaObject::invokeMethod(this, "read", Qt::QueuedConnection);
}

void LocalAnimGraphFetcher::read() {
    QString path;
    if (_url.isLocalFile()) {
        path = _url.toLocalFile();
    } else if (_url.scheme().isEmpty()) {
        path = _url.path();
    } else if (_url.scheme() == QLatin1String("qrc")) {
        path = QLatin1Char(':') + _url.path();
    } else {
        Q_EMIT failed(QNetworkReply::ProtocolUnknownError);
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Q_EMIT failed(file.exists() ? QNetworkReply::ContentAccessDenied : QNetworkReply::ContentNotFoundError);
        return;
    }
    if (file.size() > MAX_DOCUMENT_BYTES) {
        Q_EMIT failed(QNetworkReply::UnknownContentError);
        return;
    }
    Q_EMIT loaded(file.readAll());
}
