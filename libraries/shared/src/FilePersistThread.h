#pragma once

// The writer of the log file: appends queued lines in batches and rolls the file when it grows.

#include <QtCore/QMutex>
#include <QtCore/QString>

#include "GenericQueueThread.h"

class FileLogger;
class QFile;

class FilePersistThread : public GenericQueueThread<QString> {
    Q_OBJECT
public:
    static constexpr qint64 MAX_LOG_FILE_SIZE = 10485760;
    static constexpr qint64 MAX_ROLLED_LOGS_SIZE = 209715200;

    explicit FilePersistThread(const FileLogger& logger);

    bool processQueueItems(const QList<QString>& lines) override;
    // Writes whatever is still queued, without waiting: the thread may stop between taking one
    // batch and the next.
    void writeRemaining();
    // Copies the file away under a dated name and empties it, when forced or when it has grown too large.
    void rollIfNeeded(QFile& file, bool force, bool notify);

    // Recognises the names given to rolled files, never the current one.
    static bool isRolledLogName(const QString& fileName);
    static QString rolledLogName();

signals:
    void rollingLogFile(QString newFilename);

private:
    void pruneRolledLogs(const QString& folder);

    const FileLogger& _logger;
    QMutex _fileMutex;
};
