#pragma once

// The path-mapping operations of the asset server, one single-use request object each.

#include <QtCore/QObject>

#include "AssetClient.h"
#include "AssetUtils.h"

class MappingRequest : public QObject {
    Q_OBJECT
public:
    enum Error { NoError, NotFound, NetworkError, PermissionDenied, InvalidPath, InvalidHash, UnknownError };
    Q_ENUM(Error)

    ~MappingRequest() override;

    Q_INVOKABLE void start();
    Q_INVOKABLE QString getErrorString() const;
    Error getError() const { return _error; }

protected:
    virtual void doStart() = 0;
    // Takes the asset client's identifier of the operation it sent (0 when none was sent).
    void setPending(MessageID id) { _mappingRequestID = id; }
    // Server codes to errors for set, delete, rename and set-baking.
    void setErrorForChange(bool responseReceived, AssetUtils::AssetServerError error);
    QSharedPointer<AssetClient> client() const;

    Error _error{NoError};
    MessageID _mappingRequestID{0};
};

class GetMappingRequest : public MappingRequest {
    Q_OBJECT
public:
    explicit GetMappingRequest(const AssetUtils::AssetPath& path);

    AssetUtils::AssetHash getHash() const { return _hash; }
    AssetUtils::AssetPath getRedirectedPath() const { return _redirectedPath; }
    bool wasRedirected() const { return _wasRedirected; }

Q_SIGNALS:
    void finished(GetMappingRequest* thisRequest);

private:
    void doStart() override;

    AssetUtils::AssetPath _path;
    AssetUtils::AssetHash _hash;
    AssetUtils::AssetPath _redirectedPath;
    bool _wasRedirected{false};
};

class GetAllMappingsRequest : public MappingRequest {
    Q_OBJECT
public:
    AssetUtils::Mappings getMappings() const { return _mappings; }

Q_SIGNALS:
    void finished(GetAllMappingsRequest* thisRequest);

private:
    void doStart() override;

    AssetUtils::Mappings _mappings;
};

class SetMappingRequest : public MappingRequest {
    Q_OBJECT
public:
    SetMappingRequest(const AssetUtils::AssetPath& path, const AssetUtils::AssetHash& hash);

    AssetUtils::AssetPath getPath() const { return _path; }
    AssetUtils::AssetHash getHash() const { return _hash; }

Q_SIGNALS:
    void finished(SetMappingRequest* thisRequest);

private:
    void doStart() override;

    AssetUtils::AssetPath _path;
    AssetUtils::AssetHash _hash;
};

class DeleteMappingsRequest : public MappingRequest {
    Q_OBJECT
public:
    explicit DeleteMappingsRequest(const AssetUtils::AssetPathList& paths);

Q_SIGNALS:
    void finished(DeleteMappingsRequest* thisRequest);

private:
    void doStart() override;

    AssetUtils::AssetPathList _paths;
};

class RenameMappingRequest : public MappingRequest {
    Q_OBJECT
public:
    RenameMappingRequest(const AssetUtils::AssetPath& oldPath, const AssetUtils::AssetPath& newPath);

Q_SIGNALS:
    void finished(RenameMappingRequest* thisRequest);

private:
    void doStart() override;

    AssetUtils::AssetPath _oldPath;
    AssetUtils::AssetPath _newPath;
};

class SetBakingEnabledRequest : public MappingRequest {
    Q_OBJECT
public:
    SetBakingEnabledRequest(const AssetUtils::AssetPathList& paths, bool enabled);

Q_SIGNALS:
    void finished(SetBakingEnabledRequest* thisRequest);

private:
    void doStart() override;

    AssetUtils::AssetPathList _paths;
    bool _enabled;
};
