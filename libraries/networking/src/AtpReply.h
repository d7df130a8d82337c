#pragma once

// A read-only network reply whose content comes from an "atp:" resource request, so code written
// for network replies (the QML engines' loaders) can read asset-server content.

#include <QtNetwork/QNetworkReply>

class ResourceRequest;

class AtpReply : public QNetworkReply {
    Q_OBJECT
public:
    explicit AtpReply(const QUrl& url, QObject* parent = nullptr);
    ~AtpReply() override;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    void abort() override {}

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    void handleRequestFinish();

    ResourceRequest* _resourceRequest{nullptr};
    QByteArray _content;
    qint64 _readOffset{0};
};
