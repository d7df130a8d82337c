#include "FileLogger.h"

#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QTextStream>
#include <QtCore/QUuid>

#include "FilePersistThread.h"
#include "FileUtils.h"
#include "PathUtils.h"

namespace fileLogState {
const QString LOG_FILE_NAME = QStringLiteral("vantre-log.txt");
const QString LOGS_FOLDER = QStringLiteral("Logs");

QMutex sessionIdLock;
QUuid processSessionId;

const QString& currentLogFileName() {
    static const QString name = PathUtils::appLocalDataFilePath(LOGS_FOLDER) + LOG_FILE_NAME;
    return name;
}
} // namespace fileLogState

FileLogger::FileLogger(QObject* parent)
    : AbstractLoggerInterface(parent), _fileName(fileLogState::currentLogFileName()) {
    _persistThread = new FilePersistThread(*this);
    _persistThread->initialize(true, QThread::LowestPriority);
    connect(_persistThread, &FilePersistThread::rollingLogFile, this, &FileLogger::rollingLogFile);
}

FileLogger::~FileLogger() {
    _persistThread->terminate();
    _persistThread->writeRemaining();
    delete _persistThread;
}

QUuid FileLogger::sessionId() {
    QMutexLocker lock(&fileLogState::sessionIdLock);
    return fileLogState::processSessionId;
}

void FileLogger::setSessionId(const QUuid& sessionId) {
    QMutexLocker lock(&fileLogState::sessionIdLock);
    fileLogState::processSessionId = sessionId;
}

void FileLogger::addMessage(const QString& line) {
    _persistThread->lock();
    _persistThread->queueItem(line);
    _persistThread->unlock();
    _persistThread->wakeItemsAvailable();
    emit logReceived(line);
}

QString FileLogger::getLogData(qint64 maxSize) {
    QFile file(_fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return QString();
    }
    QTextStream in(&file);
    const qint64 size = file.size();
    if (maxSize == 0 || size <= maxSize) {
        return in.readAll();
    }
    in.seek(size - maxSize);
    // The read starts inside a line: that partial line is dropped.
    in.readLine();
    return QStringLiteral("Log has been truncated to %1 bytes.\n").arg(maxSize) + in.readAll();
}

void FileLogger::showLogInFileBrowser() {
    revealInFileBrowser(_fileName);
}

void FileLogger::sync() {
    _persistThread->process();
}
