#pragma once

// One upload of bytes or of a file's contents; reports the hash the asset server stored them under.

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

class AssetUpload : public QObject {
    Q_OBJECT
public:
    enum Error {
        NoError = 0,
        NetworkError,
        TooLarge = 3,
        PermissionDenied,
        FileOpenError,
        ServerFileError,
        // The server named a hash that isn't the hash of what was sent.
        HashMismatch,
    };
    Q_ENUM(Error)

    explicit AssetUpload(const QByteArray& data);
    explicit AssetUpload(const QString& filename);

    Q_INVOKABLE void start();

    const QString& getFilename() const { return _filename; }
    const QByteArray& getData() const { return _data; }
    Error getError() const { return _error; }
    QString getErrorString() const;

Q_SIGNALS:
    void finished(AssetUpload* upload, const QString& hash);
    void progress(uint64_t totalReceived, uint64_t total);

private:
    QString _filename;
    QByteArray _data;
    Error _error{NoError};
};
