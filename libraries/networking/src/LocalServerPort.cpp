// The local-server port segment over POSIX shared memory, checked to belong to the reading user.

#include "LocalServerPort.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

QString localServerPortSegmentName(const QString& key) {
    return QStringLiteral("/%1.%2").arg(key).arg(getuid());
}

bool readLocalServerPortSegment(const QString& key, quint16& port, QString& error) {
    const QByteArray name = localServerPortSegmentName(key).toLocal8Bit();
    const int fd = shm_open(name.constData(), O_RDONLY | O_NOFOLLOW, 0);
    if (fd < 0) {
        error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    struct stat status {};
    bool ok = false;
    if (fstat(fd, &status) != 0) {
        error = QString::fromLocal8Bit(strerror(errno));
    } else if (status.st_uid != getuid()) {
        // Another user could otherwise steer our check-in to a port of their choosing.
        error = QStringLiteral("segment belongs to another user");
    } else if (status.st_size < qint64(sizeof(quint16))) {
        error = QStringLiteral("segment too short");
    } else {
        quint16 value = 0;
        if (pread(fd, &value, sizeof(value), 0) == qint64(sizeof(value))) {
            port = value;
            ok = true;
        } else {
            error = QString::fromLocal8Bit(strerror(errno));
        }
    }
    close(fd);
    return ok;
}

bool writeLocalServerPortSegment(const QString& key, quint16 port) {
    const QByteArray name = localServerPortSegmentName(key).toLocal8Bit();
    const int fd = shm_open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    const bool ok = ftruncate(fd, sizeof(port)) == 0 && pwrite(fd, &port, sizeof(port), 0) == qint64(sizeof(port));
    close(fd);
    return ok;
}

void removeLocalServerPortSegment(const QString& key) {
    shm_unlink(localServerPortSegmentName(key).toLocal8Bit().constData());
}
