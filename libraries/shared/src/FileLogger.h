#pragma once

// The process's log file: every formatted line is handed to a writer thread that appends it to
// "vantre-log.txt" in the Logs folder of the local application data.

#include <memory>

#include <QtCore/QString>

#include "AbstractLoggerInterface.h"

class FilePersistThread;
class QUuid;

class FileLogger : public AbstractLoggerInterface {
    Q_OBJECT
public:
    explicit FileLogger(QObject* parent = nullptr);
    ~FileLogger() override;

    void addMessage(const QString& line) override;
    QString getLogData(qint64 maxSize = 0) override;
    void showLogInFileBrowser() override;
    void sync() override;
    virtual void setSessionId(const QUuid& sessionId);

    QString getFilename() const { return _fileName; }

    // The session id that rolled file names carry; null until set.
    static QUuid sessionId();

signals:
    void rollingLogFile(QString newFilename);

private:
    const QString _fileName;
    FilePersistThread* _persistThread{nullptr};
};
