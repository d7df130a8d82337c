#pragma once

// Fetches several script texts through the script cache and reports them all in one signal.

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QUrl>

class BatchLoader : public QObject {
    Q_OBJECT
public:
    explicit BatchLoader(const QList<QUrl>& urls);

    // Starts every fetch once; with results that come at once, finished is emitted before it returns.
    void start(int maxRetries);
    bool isFinished() const { return _finished; }

Q_SIGNALS:
    // Keyed by the URLs as the caller gave them; a failed fetch maps to a null text.
    void finished(const QMap<QUrl, QString>& data, const QMap<QUrl, QString>& status);

private:
    void handleResult(const QUrl& requested, const QString& contents, bool isURL, bool success, const QString& status);

    bool _started{false};
    bool _finished{false};
    QList<QUrl> _urls;
    // Caller's URL to the URL it is fetched under; URLs that normalise alike share one fetch.
    QMap<QUrl, QUrl> _fetchURLs;
    QSet<QUrl> _pending;
    QMap<QUrl, QString> _data;
    QMap<QUrl, QString> _status;
};
