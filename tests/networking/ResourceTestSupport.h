#pragma once

// Running one resource request to its end from a test.

#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <ResourceManager.h>
#include <ResourceRequest.h>

namespace zorb::test {

struct FetchOutcome {
    ResourceRequest::Result result{ResourceRequest::Error};
    QByteArray data;
    qint64 totalSize{0};
    bool rangeSuccessful{false};
    bool fromCache{false};
    QString mediaType;
    QUrl url;
    QVariant lastModified;
    bool finished{false};
};

inline FetchOutcome fetch(ResourceManager& manager, const QUrl& url, ByteRange range = ByteRange(), int waitMs = 20000,
                          bool cacheEnabled = true) {
    FetchOutcome outcome;
    ResourceRequest* request = manager.createResourceRequest(nullptr, url);
    if (!request) {
        return outcome;
    }
    request->setByteRange(range);
    request->setCacheEnabled(cacheEnabled);
    QSignalSpy finished(request, &ResourceRequest::finished);
    request->send();
    outcome.finished = finished.count() == 1 || finished.wait(waitMs);
    // The worker thread has emitted and moved on; reading the plain fields is safe from here.
    outcome.result = request->getResult();
    outcome.data = request->getData();
    outcome.totalSize = request->getTotalSizeOfResource();
    outcome.rangeSuccessful = request->getRangeRequestSuccessful();
    outcome.fromCache = request->loadedFromCache();
    outcome.mediaType = request->getWebMediaType();
    outcome.url = request->getUrl();
    outcome.lastModified = request->property("last-modified");
    request->deleteLater();
    return outcome;
}

} // namespace zorb::test
