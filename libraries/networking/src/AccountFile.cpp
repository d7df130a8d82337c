// The account file "AccountInfo.bin": one stored account per directory-service address, with its key.

#include "AccountFile.h"

#include <cstring>

#include <QtCore/QDataStream>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>

#include "DataServerAccountInfo.h"
#include "NetworkLogging.h"

namespace {
constexpr QFileDevice::Permissions OWNER_ONLY_FILE = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The stored form of the record's type name, with its terminating NUL.
constexpr char ACCOUNT_TYPE_NAME[] = "DataServerAccountInfo";
constexpr QFileDevice::Permissions OWNER_ONLY_FOLDER = OWNER_ONLY_FILE | QFileDevice::ExeOwner;

// Creates the folder and any missing parents; the ones made here are for the owner alone.
bool makeOwnerOnlyFolder(const QString& folderPath) {
    QStringList missing;
    for (QString path = QDir::cleanPath(QDir(folderPath).absolutePath()); !QFileInfo::exists(path);
         path = QFileInfo(path).path()) {
        missing.prepend(path);
    }
    for (const QString& path : missing) {
        if (!QDir().mkdir(path) || !QFile::setPermissions(path, OWNER_ONLY_FOLDER)) {
            return false;
        }
    }
    return QFileInfo(folderPath).isDir();
}
} // namespace

AccountFile::AccountFile(const QString& path) : _path(path) {
    DataServerAccountInfo::registerType();
}

QString AccountFile::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/AccountInfo.bin";
}

bool AccountFile::parse(QIODevice& device, QVariantMap& accounts) {
    DataServerAccountInfo::registerType();
    accounts.clear();
    // Read by hand rather than through QVariant's reader: that one accepts any stored type, and a
    // list type with a huge count in a damaged file asks for memory that can't exist.
    QDataStream in(&device);
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString key;
        quint32 typeId = 0;
        qint8 isNull = 0;
        quint32 typeNameLength = 0;
        in >> key >> typeId >> isNull >> typeNameLength;
        if (in.status() != QDataStream::Ok || typeId != QMetaType::User || isNull != 0 ||
            typeNameLength != sizeof(ACCOUNT_TYPE_NAME)) {
            accounts.clear();
            return false;
        }
        char typeName[sizeof(ACCOUNT_TYPE_NAME)];
        if (in.readRawData(typeName, sizeof(typeName)) != int(sizeof(typeName)) ||
            memcmp(typeName, ACCOUNT_TYPE_NAME, sizeof(typeName)) != 0) {
            accounts.clear();
            return false;
        }
        DataServerAccountInfo info;
        in >> info;
        accounts.insert(key, QVariant::fromValue(info));
    }
    if (in.status() != QDataStream::Ok || !in.atEnd()) {
        accounts.clear();
        return false;
    }
    return true;
}

QVariantMap AccountFile::read(bool* success) const {
    QVariantMap accounts;
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly)) {
        *success = !file.exists();
        return accounts;
    }
    if (parse(file, accounts)) {
        *success = true;
        return accounts;
    }
    file.close();

    // A later save must not replace the only copy of every stored account and key.
    const QString asidePath = _path + ".damaged-" + QDateTime::currentDateTimeUtc().toString("yyyyMMdd-HHmmss-zzz");
    if (QFile::rename(_path, asidePath)) {
        qCWarning(networking) << "Accounts file" << _path << "could not be read; kept it as" << asidePath;
        *success = true;
    } else {
        qCWarning(networking) << "Accounts file" << _path << "could not be read, nor moved aside";
        *success = false;
    }
    return accounts;
}

bool AccountFile::write(const QVariantMap& accounts) const {
    if (!makeOwnerOnlyFolder(QFileInfo(_path).absolutePath())) {
        return false;
    }
    QSaveFile file(_path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(OWNER_ONLY_FILE)) {
        return false;
    }
    QDataStream out(&file);
    out << accounts;
    if (out.status() != QDataStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool AccountFile::saveAccount(const QUrl& authURL, const DataServerAccountInfo& account) const {
    qCDebug(networking) << "Persisting AccountManager accounts to" << _path;
    bool success = false;
    QVariantMap accounts = read(&success);
    if (success) {
        accounts[authURL.toString()] = QVariant::fromValue(account);
        if (write(accounts)) {
            return true;
        }
    }
    qCWarning(networking) << "Could not load accounts file - unable to persist account information to file.";
    return false;
}

bool AccountFile::removeAccount(const QUrl& authURL) const {
    bool success = false;
    QVariantMap accounts = read(&success);
    if (success) {
        accounts.remove(authURL.toString());
        if (write(accounts)) {
            qCDebug(networking) << "Removed account info for" << authURL << "from settings file.";
            return true;
        }
    }
    qCWarning(networking) << "Count not load accounts file - unable to remove account information for" << authURL
                          << "from settings file.";
    return false;
}
