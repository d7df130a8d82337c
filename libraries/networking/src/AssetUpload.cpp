#include "AssetUpload.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QThread>

#include <DependencyManager.h>

#include "AssetClient.h"
#include "AssetUtils.h"
#include "NetworkLogging.h"

AssetUpload::AssetUpload(const QByteArray& data) : _data(data) {}

AssetUpload::AssetUpload(const QString& filename) : _filename(filename) {}

QString AssetUpload::getErrorString() const {
    switch (_error) {
    case NoError:
        return QString();
    case NetworkError:
        return "There was a problem reaching your Asset Server. Please check your network connectivity.";
    case TooLarge:
        return "The uploaded content was too large and could not be stored in the asset-server.";
    case PermissionDenied:
        return "You do not have permission to upload content to this asset-server.";
    case FileOpenError:
        return "The file could not be opened. Please check your permissions and try again.";
    case ServerFileError:
        return "The Asset Server failed to store the asset. Please try again.";
    case HashMismatch:
        return "The Asset Server stored the upload under a hash that does not match its content.";
    default:
        return QString("Unknown error with code %1").arg(int(_error));
    }
}

void AssetUpload::start() {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "start");
        return;
    }
    if (_data.isEmpty() && !_filename.isEmpty()) {
        QFile file(_filename);
        if (!file.open(QIODevice::ReadOnly)) {
            _error = FileOpenError;
            Q_EMIT finished(this, QString());
            return;
        }
        _data = file.readAll();
    }
    if (!_filename.isEmpty()) {
        qCDebug(assetClientLogCategory) << "Attempting to upload" << _filename << "to asset-server.";
    }
    auto assetClient = DependencyManager::get<AssetClient>();
    if (!assetClient) {
        _error = NetworkError;
        Q_EMIT finished(this, QString());
        return;
    }
    // A guarded pointer: an upload dropped before its reply must not be touched by it.
    QPointer<AssetUpload> that = this;
    assetClient->sendUpload(_data,
                            [that](bool responseReceived, AssetUtils::AssetServerError error, const QString& hash) {
                                if (!that) {
                                    return;
                                }
                                if (!responseReceived) {
                                    that->_error = NetworkError;
                                } else {
                                    switch (error) {
                                    case AssetUtils::NoError:
                                        that->_error = NoError;
                                        break;
                                    case AssetUtils::AssetTooLarge:
                                        that->_error = TooLarge;
                                        break;
                                    case AssetUtils::PermissionDenied:
                                        that->_error = PermissionDenied;
                                        break;
                                    case AssetUtils::FileOperationFailed:
                                        that->_error = ServerFileError;
                                        break;
                                    default:
                                        that->_error = FileOpenError;
                                        break;
                                    }
                                }
                                if (that->_error == NoError) {
                                    if (AssetUtils::hashDataHex(that->_data) == hash) {
                                        AssetUtils::saveToCache(AssetUtils::getATPUrl(hash), that->_data);
                                    } else {
                                        qCWarning(assetClientLogCategory) << "Asset server returned hash" << hash
                                                                          << "which does not match the uploaded data";
                                        that->_error = HashMismatch;
                                    }
                                }
                                Q_EMIT that->finished(that, hash);
                            });
}
