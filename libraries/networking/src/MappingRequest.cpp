#include "MappingRequest.h"

#include <QtCore/QThread>

#include <DependencyManager.h>

#include "AssetMessage.h"
#include "AssetReplies.h"
#include "NetworkLogging.h"

namespace {
QStringList trimmed(const QStringList& paths) {
    QStringList result;
    for (const QString& path : paths) {
        result << path.trimmed();
    }
    return result;
}
} // namespace

MappingRequest::~MappingRequest() {
    if (_mappingRequestID) {
        if (auto assetClient = DependencyManager::get<AssetClient>()) {
            assetClient->abandonMappingOp(_mappingRequestID);
        }
    }
}

QSharedPointer<AssetClient> MappingRequest::client() const {
    return DependencyManager::get<AssetClient>();
}

void MappingRequest::start() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "start");
        return;
    }
    doStart();
}

QString MappingRequest::getErrorString() const {
    switch (_error) {
    case NoError:
        return QString();
    case NotFound:
        return "Asset not found";
    case NetworkError:
        return "Unable to communicate with Asset Server";
    case PermissionDenied:
        return "Permission denied";
    case InvalidPath:
        return "Path is invalid";
    case InvalidHash:
        return "Hash is invalid";
    case UnknownError:
        return "Asset Server internal error";
    default:
        return QString("Unknown error with code %1").arg(int(_error));
    }
}

void MappingRequest::setErrorForChange(bool responseReceived, AssetUtils::AssetServerError error) {
    if (!responseReceived) {
        _error = NetworkError;
    } else if (error == AssetUtils::NoError) {
        _error = NoError;
    } else if (error == AssetUtils::PermissionDenied) {
        _error = PermissionDenied;
    } else {
        _error = UnknownError;
    }
}

// The asset client calls back at once when it can't send; without a client the request fails the
// same way.
#define ZORB_SEND_OR_FAIL(call, failure)                                                                               \
    do {                                                                                                               \
        auto assetClient = client();                                                                                   \
        if (!assetClient) {                                                                                            \
            failure;                                                                                                   \
            return;                                                                                                    \
        }                                                                                                              \
        setPending(assetClient->call);                                                                                 \
    } while (false)

GetMappingRequest::GetMappingRequest(const AssetUtils::AssetPath& path) : _path(path.trimmed()) {}

void GetMappingRequest::doStart() {
    if (!AssetUtils::isValidFilePath(_path)) {
        _error = InvalidPath;
        Q_EMIT finished(this);
        return;
    }
    auto callback = [this](bool responseReceived, AssetUtils::AssetServerError error, AssetMessagePointer message) {
        _mappingRequestID = 0;
        if (!responseReceived) {
            _error = NetworkError;
        } else if (error == AssetUtils::NoError) {
            _error = NoError;
        } else if (error == AssetUtils::AssetNotFound) {
            _error = NotFound;
        } else {
            _error = UnknownError;
        }
        if (_error == NoError) {
            AssetReplies::GetMappingReply reply;
            if (message && AssetReplies::readGetMappingBody(*message, reply)) {
                _hash = reply.hash;
                _wasRedirected = reply.wasRedirected;
                _redirectedPath = reply.redirectedPath;
            } else {
                qCWarning(assetClientLogCategory) << "Malformed reply to the mapping request for" << _path;
                _error = UnknownError;
            }
        }
        Q_EMIT finished(this);
    };
    ZORB_SEND_OR_FAIL(queryMapping(_path, callback), callback(false, AssetUtils::NoError, nullptr));
}

void GetAllMappingsRequest::doStart() {
    auto callback = [this](bool responseReceived, AssetUtils::AssetServerError error, AssetMessagePointer message) {
        _mappingRequestID = 0;
        if (!responseReceived) {
            _error = NetworkError;
        } else {
            _error = error == AssetUtils::NoError ? NoError : UnknownError;
        }
        if (_error == NoError) {
            // Counts that the reply can't hold are refused rather than trusted.
            if (!message || !AssetReplies::readGetAllMappingsBody(*message, _mappings)) {
                qCWarning(assetClientLogCategory) << "Malformed reply to the request for all mappings";
                _mappings.clear();
                _error = UnknownError;
            }
        }
        Q_EMIT finished(this);
    };
    ZORB_SEND_OR_FAIL(queryAllMappings(callback), callback(false, AssetUtils::NoError, nullptr));
}

SetMappingRequest::SetMappingRequest(const AssetUtils::AssetPath& path, const AssetUtils::AssetHash& hash)
    : _path(path.trimmed()), _hash(hash) {}

void SetMappingRequest::doStart() {
    const bool validPath = AssetUtils::isValidFilePath(_path);
    const bool validHash = AssetUtils::isValidHash(_hash);
    if (!validPath || !validHash) {
        _error = validPath ? InvalidHash : InvalidPath;
        Q_EMIT finished(this);
        return;
    }
    _hash = _hash.toLower();
    auto callback = [this](bool responseReceived, AssetUtils::AssetServerError error, AssetMessagePointer) {
        _mappingRequestID = 0;
        setErrorForChange(responseReceived, error);
        Q_EMIT finished(this);
    };
    ZORB_SEND_OR_FAIL(storeMapping(_path, _hash, callback), callback(false, AssetUtils::NoError, nullptr));
}

DeleteMappingsRequest::DeleteMappingsRequest(const AssetUtils::AssetPathList& paths) : _paths(trimmed(paths)) {}

void DeleteMappingsRequest::doStart() {
    for (const QString& path : _paths) {
        if (!AssetUtils::isValidPath(path)) {
            _error = InvalidPath;
            Q_EMIT finished(this);
            return;
        }
    }
    auto callback = [this](bool responseReceived, AssetUtils::AssetServerError error, AssetMessagePointer) {
        _mappingRequestID = 0;
        setErrorForChange(responseReceived, error);
        Q_EMIT finished(this);
    };
    ZORB_SEND_OR_FAIL(removeMappings(_paths, callback), callback(false, AssetUtils::NoError, nullptr));
}

RenameMappingRequest::RenameMappingRequest(const AssetUtils::AssetPath& oldPath, const AssetUtils::AssetPath& newPath)
    : _oldPath(oldPath.trimmed()), _newPath(newPath.trimmed()) {}

void RenameMappingRequest::doStart() {
    if (!AssetUtils::isValidFilePath(_oldPath) || !AssetUtils::isValidFilePath(_newPath)) {
        _error = InvalidPath;
        Q_EMIT finished(this);
        return;
    }
    auto callback = [this](bool responseReceived, AssetUtils::AssetServerError error, AssetMessagePointer) {
        _mappingRequestID = 0;
        setErrorForChange(responseReceived, error);
        Q_EMIT finished(this);
    };
    ZORB_SEND_OR_FAIL(moveMapping(_oldPath, _newPath, callback), callback(false, AssetUtils::NoError, nullptr));
}

SetBakingEnabledRequest::SetBakingEnabledRequest(const AssetUtils::AssetPathList& paths, bool enabled)
    : _paths(trimmed(paths)), _enabled(enabled) {}

void SetBakingEnabledRequest::doStart() {
    for (const QString& path : _paths) {
        if (!AssetUtils::isValidPath(path)) {
            _error = InvalidPath;
            Q_EMIT finished(this);
            return;
        }
    }
    auto callback = [this](bool responseReceived, AssetUtils::AssetServerError error, AssetMessagePointer) {
        _mappingRequestID = 0;
        setErrorForChange(responseReceived, error);
        Q_EMIT finished(this);
    };
    ZORB_SEND_OR_FAIL(switchBaking(_paths, _enabled, callback), callback(false, AssetUtils::NoError, nullptr));
}
