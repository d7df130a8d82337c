#pragma once

// The account file "AccountInfo.bin": one stored account per directory-service address, with its key.

#include <QtCore/QString>
#include <QtCore/QVariantMap>

class DataServerAccountInfo;
class QIODevice;
class QUrl;

class AccountFile {
public:
    // Defaults to "AccountInfo.bin" in the application's writable data folder.
    explicit AccountFile(const QString& path = defaultPath());

    static QString defaultPath();
    // Reads one map from the device; false when the bytes are not a whole, well-formed map.
    static bool parse(QIODevice& device, QVariantMap& accounts);

    const QString& path() const { return _path; }

    // Succeeds with an empty map when there is no file. A file that doesn't parse is moved aside
    // (never overwritten) and then reads as missing; false when it can't be opened or moved.
    QVariantMap read(bool* success) const;
    // Atomic: the old file stays whole until the new one is complete.
    bool write(const QVariantMap& accounts) const;

    bool saveAccount(const QUrl& authURL, const DataServerAccountInfo& account) const;
    bool removeAccount(const QUrl& authURL) const;

private:
    QString _path;
};
