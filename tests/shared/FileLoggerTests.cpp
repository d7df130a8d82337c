#include <atomic>
#include <thread>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QUuid>
#include <QtTest/QtTest>

#include <FileLogger.h>
#include <FilePersistThread.h>

#include "LogCapture.h"
#include "TestHome.h"

using zorb::test::LogCapture;

namespace {
QString logsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/Logs";
}
QString currentLog() {
    return logsFolder() + "/vantre-log.txt";
}
QStringList rolledLogs() {
    QStringList rolled;
    for (const QString& name : QDir(logsFolder()).entryList(QDir::Files, QDir::Name)) {
        if (name != QLatin1String("vantre-log.txt")) {
            rolled << name;
        }
    }
    return rolled;
}
QByteArray readAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), qint64(content.size()));
}
// Lines of 64 bytes each, numbered so that any loss or reordering shows.
QByteArray numberedLines(int count) {
    QByteArray text;
    for (int i = 0; i < count; ++i) {
        text += QByteArray("line ") + QByteArray::number(i).rightJustified(8, '0') + QByteArray(50, 'x') + '\n';
    }
    return text;
}
} // namespace

class FileLoggerTests : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QDir(logsFolder()).removeRecursively();
        QDir().mkpath(logsFolder());
    }

    void leftoverLogIsRolledAtStart() {
        writeFile(currentLog(), "previous run\n");
        {
            FileLogger logger;
            QCOMPARE(logger.getFilename(), currentLog());
            QCOMPARE(AbstractLoggerInterface::get(), &logger);
            QCOMPARE(readAll(currentLog()), QByteArray());
            const QStringList rolled = rolledLogs();
            QCOMPARE(rolled.size(), 1);
            // No session id is known yet: the name has no session part.
            QVERIFY2(QRegularExpression(
                         QRegularExpression::anchoredPattern(R"(vantre-log_\d{4}-\d\d-\d\d_\d\d\.\d\d\.\d\d\.txt)"))
                         .match(rolled.first())
                         .hasMatch(),
                     qPrintable(rolled.first()));
            QCOMPARE(readAll(logsFolder() + "/" + rolled.first()), QByteArray("previous run\n"));
        }
        QCOMPARE(AbstractLoggerInterface::get(), nullptr);
        QVERIFY(!qApp->property("com.corvalen.logger").isValid());
    }

    void linesFromManyThreadsAreAllWritten() {
        FileLogger logger;
        std::atomic<int> received{0};
        connect(
            &logger, &AbstractLoggerInterface::logReceived, this, [&received] { ++received; }, Qt::DirectConnection);
        constexpr int THREADS = 8;
        constexpr int LINES = 500;
        std::vector<std::thread> producers;
        for (int t = 0; t < THREADS; ++t) {
            producers.emplace_back([&logger, t] {
                for (int i = 0; i < LINES; ++i) {
                    logger.addMessage(QStringLiteral("thread %1 line %2\n").arg(t).arg(i));
                }
            });
        }
        for (auto& producer : producers) {
            producer.join();
        }
        QTRY_COMPARE(readAll(currentLog()).count('\n'), THREADS * LINES);
        QCOMPARE(received.load(), THREADS * LINES);
        // Each thread's lines keep their order.
        const QList<QByteArray> lines = readAll(currentLog()).split('\n');
        QVector<int> nextOf(THREADS, 0);
        for (const QByteArray& line : lines) {
            if (line.isEmpty()) {
                continue;
            }
            const QList<QByteArray> parts = line.split(' ');
            const int t = parts.at(1).toInt();
            QCOMPARE(parts.at(3).toInt(), nextOf[t]++);
        }
    }

    void linesQueuedBeforeShutdownAreWritten() {
        // The writer stops between batches: whatever was queued after its last one must still land.
        constexpr int LINES = 20000;
        for (int round = 0; round < 5; ++round) {
            QFile::remove(currentLog());
            {
                FileLogger logger;
                for (int i = 0; i < LINES; ++i) {
                    logger.addMessage(QStringLiteral("line %1\n").arg(i));
                }
            }
            QCOMPARE(readAll(currentLog()).count('\n'), LINES);
        }
    }

    void syncWritesQueuedLinesAtOnce() {
        FileLogger logger;
        logger.addMessage(QStringLiteral("first\n"));
        logger.sync();
        QTRY_COMPARE(readAll(currentLog()), QByteArray("first\n"));
    }

    void rollsOnlyPastTheThreshold_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<bool>("rolls");
        QTest::newRow("exactly the limit") << FilePersistThread::MAX_LOG_FILE_SIZE << false << false;
        QTest::newRow("one byte more") << FilePersistThread::MAX_LOG_FILE_SIZE + 1 << false << true;
        QTest::newRow("with a session") << FilePersistThread::MAX_LOG_FILE_SIZE + 1 << true << true;
    }
    void rollsOnlyPastTheThreshold() {
        QFETCH(qint64, size);
        QFETCH(bool, withSession);
        QFETCH(bool, rolls);
        FileLogger logger;
        const QUuid session = QUuid::createUuid();
        if (withSession) {
            logger.setSessionId(session);
        }
        auto forgetSession = qScopeGuard([&logger] { logger.setSessionId(QUuid()); });
        QSignalSpy rolled(&logger, &FileLogger::rollingLogFile);
        const QByteArray old = numberedLines(int(size / 64)) + QByteArray(int(size % 64), 'y');
        QCOMPARE(qint64(old.size()), size);
        writeFile(currentLog(), old);

        logger.addMessage(QStringLiteral("after\n"));
        if (!rolls) {
            QTRY_COMPARE(QFileInfo(currentLog()).size(), size + 6);
            QVERIFY(rolledLogs().isEmpty());
            QCOMPARE(rolled.count(), 0);
            return;
        }
        QTRY_COMPARE(readAll(currentLog()), QByteArray("after\n"));
        QTRY_COMPARE(rolled.count(), 1);
        const QString rolledPath = rolled.first().first().toString();
        QCOMPARE(QFileInfo(rolledPath).absolutePath(), logsFolder());
        QVERIFY(FilePersistThread::isRolledLogName(QFileInfo(rolledPath).fileName()));
        QCOMPARE(rolledPath.contains(session.toString(QUuid::WithoutBraces)), withSession);
        QCOMPARE(readAll(rolledPath), old);
    }

    void rolledNamePattern_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        QTest::newRow("dated") << "vantre-log_2024-03-09_17.05.59.txt" << true;
        QTest::newRow("with session") << "vantre-log_2024-03-09_17.05.59_0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d.txt"
                                      << true;
        QTest::newRow("current") << "vantre-log.txt" << false;
        QTest::newRow("other century") << "vantre-log_1999-03-09_17.05.59.txt" << false;
        QTest::newRow("braces") << "vantre-log_2024-03-09_17.05.59_{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}.txt" << false;
        QTest::newRow("upper case id") << "vantre-log_2024-03-09_17.05.59_0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D.txt"
                                       << false;
        QTest::newRow("suffix") << "vantre-log_2024-03-09_17.05.59.txt.bak" << false;
        QTest::newRow("other log") << "other-log_2024-03-09_17.05.59.txt" << false;
    }
    void rolledNamePattern() {
        QFETCH(QString, name);
        QFETCH(bool, matches);
        QCOMPARE(FilePersistThread::isRolledLogName(name), matches);
    }

    void oldestRolledLogsArePrunedPastTheLimit() {
        constexpr qint64 MIB = 1024 * 1024;
        const QDateTime now = QDateTime::currentDateTime();
        struct Rolled {
            const char* name;
            qint64 size;
            int ageSeconds;
        };
        const Rolled files[] = {{"vantre-log_2024-01-03_00.00.00.txt", 150 * MIB, 100},
                                {"vantre-log_2024-01-02_00.00.00.txt", 40 * MIB, 200},
                                {"vantre-log_2024-01-01_00.00.00.txt", 30 * MIB, 300},
                                {"unrelated.txt", 300 * MIB, 400}};
        for (const Rolled& rolled : files) {
            QFile file(logsFolder() + "/" + rolled.name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(rolled.size)); // sparse: costs no disk
            QVERIFY(file.setFileTime(now.addSecs(-rolled.ageSeconds), QFileDevice::FileModificationTime));
        }
        writeFile(currentLog(), "tiny\n");
        LogCapture capture;
        FileLogger logger; // rolls the leftover, which prunes
        QStringList remaining = rolledLogs();
        QVERIFY(remaining.contains("vantre-log_2024-01-03_00.00.00.txt"));
        QVERIFY(remaining.contains("vantre-log_2024-01-02_00.00.00.txt"));
        QVERIFY(!remaining.contains("vantre-log_2024-01-01_00.00.00.txt"));
        QVERIFY(remaining.contains("unrelated.txt"));
        QVERIFY(QFile::exists(currentLog()));
        bool logged = false;
        for (const auto& message : capture.messages()) {
            logged |= message.text == QLatin1String("Removing log file: vantre-log_2024-01-01_00.00.00.txt");
        }
        QVERIFY(logged);
    }

    void logDataIsTruncatedFromTheFront_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("truncated");
        QTest::newRow("100 KiB under the window's limit") << 1600 << qint64(524288) << false;
        QTest::newRow("2 MiB over it") << 32768 << qint64(524288) << true;
        QTest::newRow("no limit") << 32768 << qint64(0) << false;
        QTest::newRow("exactly the limit") << 1024 << qint64(65536) << false;
        QTest::newRow("limit mid-line") << 1024 << qint64(1000) << true;
    }
    void logDataIsTruncatedFromTheFront() {
        QFETCH(int, lines);
        QFETCH(qint64, limit);
        QFETCH(bool, truncated);
        FileLogger logger;
        const QByteArray content = numberedLines(lines);
        writeFile(currentLog(), content);
        const QString data = logger.getLogData(limit);
        if (!truncated) {
            QCOMPARE(data.toUtf8(), content);
            return;
        }
        const int cut = content.indexOf('\n', int(content.size() - limit)) + 1;
        const QByteArray note = "Log has been truncated to " + QByteArray::number(limit) + " bytes.\n";
        QCOMPARE(data.toUtf8(), note + content.mid(cut));
    }

    // Where the log cannot be written or read, the lines are dropped and reading gives nothing.
    void unusableLogPath_data() {
        QTest::addColumn<bool>("folderInPlaceOfLog");
        QTest::newRow("folder in place of the log") << true;
        QTest::newRow("file in place of the Logs folder") << false;
    }
    void unusableLogPath() {
        QFETCH(bool, folderInPlaceOfLog);
        QVERIFY(QDir(logsFolder()).removeRecursively());
        if (folderInPlaceOfLog) {
            QVERIFY(QDir().mkpath(currentLog()));
        } else {
            writeFile(logsFolder(), "in the way\n");
        }
        auto restore = qScopeGuard([] {
            QFile::remove(logsFolder());
            QDir(logsFolder()).removeRecursively();
        });
        {
            FileLogger logger;
            QSignalSpy received(&logger, &AbstractLoggerInterface::logReceived);
            logger.addMessage(QStringLiteral("lost\n"));
            logger.sync();
            QCOMPARE(received.count(), 1);
            QCOMPARE(logger.getLogData(), QString());
            QCOMPARE(logger.getLogData(4), QString());
        }
        QCOMPARE(QFileInfo(currentLog()).isDir(), folderInPlaceOfLog);
        QCOMPARE(QFileInfo(logsFolder()).isFile(), !folderInPlaceOfLog);
    }

    void missingLogReadsEmpty() {
        FileLogger logger;
        QFile::remove(currentLog());
        QCOMPARE(logger.getLogData(), QString());
    }
};

ZORB_TEST_MAIN(FileLoggerTests)
#include "FileLoggerTests.moc"
