#pragma once

// Fetches an "atp:" URL: by hash directly, or through the asset server's path mapping first.

#include "ResourceRequest.h"

class AssetRequest;
class GetMappingRequest;

class AssetResourceRequest : public ResourceRequest {
    Q_OBJECT
public:
    AssetResourceRequest(const QUrl& url, bool isObservable = true, qint64 callerId = -1,
                         const QString& extra = QString());
    ~AssetResourceRequest() override;

protected:
    void doSend() override;

private Q_SLOTS:
    void onDownloadProgress(qint64 bytesReceived, qint64 bytesTotal);

private:
    void requestMappingForPath(const QString& path);
    void requestHash(const QString& hash);

    GetMappingRequest* _assetMappingRequest{nullptr};
    AssetRequest* _assetRequest{nullptr};
};
