#pragma once

// Fetches the bytes of one animation-graph document for the loader. The resources library plugs
// its downloads in through setFactory; without it, local files and file: URLs are read here.

#include <functional>
#include <memory>

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtNetwork/QNetworkReply>

class AnimGraphFetcher : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::shared_ptr<AnimGraphFetcher>(const QUrl& url)>;

    explicit AnimGraphFetcher(const QUrl& url) : _url(url) {}
    const QUrl& getURL() const { return _url; }
    virtual bool isRequesting() const = 0;

    // Replaces the way every later loader fetches; an empty factory restores local reading.
    static void setFactory(Factory factory);
    static std::shared_ptr<AnimGraphFetcher> create(const QUrl& url);

public Q_SLOTS:
    // Delivers exactly one of loaded or failed, never before the caller returns.
    virtual void attemptRequest() = 0;

Q_SIGNALS:
    void loaded(const QByteArray& data);
    void failed(QNetworkReply::NetworkError error);

protected:
    const QUrl _url;
};
