#include "FilePersistThread.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegExp>
#include <QtCore/QTextStream>
#include <QtCore/QUuid>

#include "FileLogger.h"

namespace rolledLogs {
const QString ROLLED_LOG_NAME = QStringLiteral("vantre-log_%1%2.txt");
const QString ROLLED_DATE_FORMAT = QStringLiteral("yyyy-MM-dd_hh.mm.ss");
const QString ROLLED_LOG_PATTERN =
    QStringLiteral("vantre-log_20[0-9][0-9]-[01][0-9]-[0-3][0-9]_[0-2][0-9]\\.[0-6][0-9]\\.[0-6][0-9]"
                   "(_[0-9a-z]{8}(-[0-9a-z]{4}){3}-[0-9a-z]{12})?\\.txt");
} // namespace rolledLogs

FilePersistThread::FilePersistThread(const FileLogger& logger) : _logger(logger) {
    setObjectName(QStringLiteral("LogFileWriter"));
    QFile file(_logger.getFilename());
    // What the previous run left behind is rolled away before anything of this run is written.
    if (file.exists()) {
        rollIfNeeded(file, true, false);
    }
}

bool FilePersistThread::isRolledLogName(const QString& fileName) {
    QRegExp pattern(rolledLogs::ROLLED_LOG_PATTERN, Qt::CaseSensitive);
    return pattern.exactMatch(fileName);
}

QString FilePersistThread::rolledLogName() {
    const QUuid session = FileLogger::sessionId();
    const QString sessionPart = session.isNull() ? QString() : "_" + session.toString(QUuid::WithoutBraces);
    return rolledLogs::ROLLED_LOG_NAME.arg(QDateTime::currentDateTime().toString(rolledLogs::ROLLED_DATE_FORMAT),
                                           sessionPart);
}

void FilePersistThread::rollIfNeeded(QFile& file, bool force, bool notify) {
    if (!force && file.size() <= MAX_LOG_FILE_SIZE) {
        return;
    }
    const QFileInfo info(file.fileName());
    const QString rolledPath = info.absoluteDir().filePath(rolledLogName());
    if (file.copy(rolledPath)) {
        QFile emptied(file.fileName());
        emptied.open(QIODevice::WriteOnly | QIODevice::Truncate);
        emptied.close();
        if (notify) {
            emit rollingLogFile(rolledPath);
        }
    }
    pruneRolledLogs(info.absolutePath());
}

void FilePersistThread::pruneRolledLogs(const QString& folder) {
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Time);
    qint64 total = 0;
    for (const QFileInfo& info : files) {
        if (!isRolledLogName(info.fileName())) {
            continue;
        }
        total += info.size();
        if (total > MAX_ROLLED_LOGS_SIZE) {
            qDebug().noquote() << "Removing log file:" << info.fileName();
            QFile::remove(info.absoluteFilePath());
        }
    }
}

void FilePersistThread::writeRemaining() {
    QList<QString> remaining;
    lock();
    remaining.swap(_items);
    unlock();
    if (!remaining.isEmpty()) {
        processQueueItems(remaining);
    }
}

bool FilePersistThread::processQueueItems(const QList<QString>& lines) {
    QMutexLocker lock(&_fileMutex);
    QFile file(_logger.getFilename());
    rollIfNeeded(file, false, true);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        return true;
    }
    QTextStream out(&file);
    for (const QString& line : lines) {
        out << line;
    }
    return true;
}
