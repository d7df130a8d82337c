#pragma once

// Content hosted outside the client, addressed by a named bucket and a relative path; each
// bucket's base URL is a persistent setting.

#include <map>

#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QUrl>

class ExternalResource : public QObject {
    Q_OBJECT
public:
    enum class Bucket { ZB_Public, ZB_Content, ZB_Marketplace, Assets };
    Q_ENUM(Bucket)

    static ExternalResource* getInstance();

    QString getBase(Bucket bucket);
    bool setBase(Bucket bucket, const QString& url);
    QUrl getQUrl(Bucket bucket, QString path);

private:
    ExternalResource();

    QMutex _bucketMutex;
    std::map<Bucket, QUrl> _bucketBases;
};
