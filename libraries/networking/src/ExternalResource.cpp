#include "ExternalResource.h"

#include <QtCore/QMetaEnum>

#include "NetworkLogging.h"

namespace {
QString nameOf(ExternalResource::Bucket bucket) {
    return QString::fromLatin1(QMetaEnum::fromType<ExternalResource::Bucket>().valueToKey(int(bucket)));
}
} // namespace

ExternalResource::ExternalResource() {
    _bucketBases = {
        {Bucket::ZB_Public, QUrl()},
        {Bucket::ZB_Content, QUrl()},
        {Bucket::ZB_Marketplace, QUrl()},
        {Bucket::Assets, QUrl("https://assets.vantre.io/")},
    };
}

ExternalResource* ExternalResource::getInstance() {
    static ExternalResource instance;
    return &instance;
}

QString ExternalResource::getBase(Bucket bucket) {
    QMutexLocker locker(&_bucketMutex);
    auto it = _bucketBases.find(bucket);
    return it == _bucketBases.end() ? QString() : it->second.toString();
}

bool ExternalResource::setBase(Bucket bucket, const QString& url) {
    const QUrl newURL(url, QUrl::TolerantMode);
    if (!newURL.isValid() || newURL.isRelative()) {
        qCCritical(externalResourceLogCategory).noquote()
            << "Attempted to set bucket " + nameOf(bucket) + " to invalid URL " + url;
        return false;
    }
    if (_bucketBases.find(bucket) == _bucketBases.end()) {
        qCCritical(externalResourceLogCategory).noquote() << "Invalid bucket " + nameOf(bucket);
        return false;
    }
    qCDebug(externalResourceLogCategory).noquote()
        << "Setting base URL for " + nameOf(bucket) + " to " + newURL.toString();
    QMutexLocker locker(&_bucketMutex);
    _bucketBases[bucket] = newURL;
    return true;
}

QUrl ExternalResource::getQUrl(Bucket bucket, QString path) {
    qCDebug(externalResourceLogCategory).noquote() << "Requested URL for bucket " + nameOf(bucket) + ", path " + path;
    path = path.trimmed();
    while (path.startsWith("/")) {
        path.remove(0, 1);
    }
    QUrl filteredURL(path, QUrl::TolerantMode);
    QString filteredPath = filteredURL.path(QUrl::FullyDecoded);
    while (filteredPath.contains("//")) {
        filteredPath.replace("//", "/");
    }
    filteredURL.setPath(filteredPath, QUrl::DecodedMode);

    if (!filteredURL.isValid()) {
        qCCritical(externalResourceLogCategory).noquote()
            << "External resource " + filteredURL.toString() + " was requested from bucket " + nameOf(bucket) +
                   " with an invalid path. Error: " + filteredURL.errorString();
        return QUrl();
    }
    if (!filteredURL.isRelative()) {
        qCWarning(externalResourceLogCategory).noquote() << "External resource " + filteredURL.toString() +
                                                                " was requested from bucket " + nameOf(bucket) +
                                                                " without using a relative path, returning as-is.";
        return filteredURL;
    }
    QUrl base;
    {
        QMutexLocker locker(&_bucketMutex);
        auto it = _bucketBases.find(bucket);
        if (it == _bucketBases.end()) {
            qCCritical(externalResourceLogCategory).noquote()
                << "External resource " + path + " was requested from unrecognized bucket " + nameOf(bucket);
            return QUrl();
        }
        base = it->second;
    }
    const QUrl merged = base.resolved(filteredURL).adjusted(QUrl::NormalizePathSegments);
    if (merged.isValid()) {
        qCDebug(externalResourceLogCategory).noquote() << "External resource resolved to " + merged.toString();
    } else {
        qCCritical(externalResourceLogCategory).noquote()
            << "External resource resolved to invalid URL " + merged.toString() + "; Error " + merged.errorString() +
                   "; base = " + base.toString() + "; path = " + path + "; filtered path = " + filteredURL.toString();
    }
    return merged;
}
