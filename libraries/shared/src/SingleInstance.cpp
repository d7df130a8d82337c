#include "SingleInstance.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include "SharedLogging.h"

namespace single_instance {

QString lockFileName(const QString& key) {
    QString name;
    name.reserve(key.size() + 5);
    for (const QChar c : key) {
        const bool safe =
            (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('.');
        name += safe ? c : QLatin1Char('_');
    }
    return name + QStringLiteral(".lock");
}

} // namespace single_instance

SingleInstance::SingleInstance(const QString& key, const QString& folder) {
    QString directory = folder;
    if (directory.isEmpty()) {
        directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    if (directory.isEmpty()) {
        directory = QDir::tempPath();
    }
    _path = QDir(directory).filePath(single_instance::lockFileName(key));
}

SingleInstance::~SingleInstance() {
    release();
}

bool SingleInstance::claim() {
    if (_fd >= 0) {
        return true;
    }
    const int fd = ::open(QFile::encodeName(_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Without a lock file nothing can be known to run: starting beats refusing to start.
        qCWarning(sharedLog) << "Can't open the single-instance lock" << _path << ":" << strerror(errno);
        return true;
    }
    // The file stays in place after release: removing it would let two claimants lock two
    // different files of the same name.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return false;
        }
        // A file system without locks says nothing about another instance either.
        qCWarning(sharedLog) << "Can't lock the single-instance file" << _path << ":" << strerror(error);
        return true;
    }
    _fd = fd;
    return true;
}

void SingleInstance::release() {
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
}
