#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

#include <LogHandler.h>

#include "OutputCapture.h"
#include "TestHome.h"

using zorb::test::OutputCapture;

namespace {
const QString TIME = QStringLiteral(R"(\d\d/\d\d \d\d:\d\d:\d\d)");

QMessageLogContext contextFor(const char* category, const char* file = nullptr) {
    return QMessageLogContext(file, 1, "function", category);
}

QString print(int type, const char* category, const QString& message, const char* file = nullptr) {
    return LogHandler::instance().printMessage(type, contextFor(category, file), message);
}

// Static initialisers of any file may log, before the handler's own file has been initialised.
const char* const LOG_BEFORE_MAIN = "ZORB_LOG_BEFORE_MAIN";
const bool loggedBeforeMain = [] {
    if (!qEnvironmentVariableIsSet(LOG_BEFORE_MAIN)) {
        return false;
    }
    LogHandler::instance().printMessage(QtWarningMsg, contextFor("early"), "before main");
    return true;
}();

// Each test starts from a message no earlier test printed, so duplicate collapsing doesn't leak.
int separatorCount = 0;
void separate() {
    OutputCapture quiet;
    print(QtDebugMsg, "test", QStringLiteral("separator %1").arg(++separatorCount));
}
} // namespace

// The handler is a process-wide singleton whose options can only be switched on; the tests run
// in declaration order and switch them on one by one.
class LogHandlerTests : public QObject {
    Q_OBJECT
private slots:
    void init() { separate(); }

    void emptyMessageProducesNothing() {
        OutputCapture out;
        QVERIFY(print(QtDebugMsg, "zorb.shared", QString()).isEmpty());
        QVERIFY(out.take().isEmpty());
    }

    void lineFormat_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("pattern");
        const QString prefix = "\\[" + TIME + "\\] ";
        QTest::newRow("debug") << int(QtDebugMsg) << QByteArray("zorb.shared") << "hello"
                               << prefix + "\\[DEBUG\\] \\[zorb.shared\\] hello\n";
        QTest::newRow("two lines") << int(QtWarningMsg) << QByteArray("zorb.shared") << "one\ntwo"
                                   << prefix + "\\[WARNING\\] \\[zorb.shared\\] one\n" + prefix +
                                          "\\[WARNING\\] \\[zorb.shared\\] two\n";
        QTest::newRow("trailing newline") << int(QtInfoMsg) << QByteArray("a") << "end\n"
                                          << prefix + "\\[INFO\\] \\[a\\] end\n" + prefix + "\\[INFO\\] \\[a\\] \n";
        QTest::newRow("no category") << int(QtCriticalMsg) << QByteArray() << "x"
                                     << prefix + "\\[CRITICAL\\] \\[\\] x\n";
        QTest::newRow("fatal") << int(QtFatalMsg) << QByteArray("c") << "x" << prefix + "\\[FATAL\\] \\[c\\] x\n";
        QTest::newRow("suppress") << LogHandler::LogSuppressed << QByteArray("c") << "x"
                                  << prefix + "\\[SUPPRESS\\] \\[c\\] x\n";
        QTest::newRow("unknown") << 42 << QByteArray("c") << "x" << prefix + "\\[UNKNOWN\\] \\[c\\] x\n";
    }
    void lineFormat() {
        QFETCH(int, type);
        QFETCH(QByteArray, category);
        QFETCH(QString, message);
        QFETCH(QString, pattern);
        OutputCapture out;
        const QString line = print(type, category.isNull() ? nullptr : category.constData(), message);
        const QByteArray console = out.take();
        const QRegularExpression expected(QRegularExpression::anchoredPattern(pattern));
        QVERIFY2(expected.match(line).hasMatch(), qPrintable(line));
        QCOMPARE(QString::fromLocal8Bit(console), line);
    }

    void qmlCategoryShowsTheFileName_data() {
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("qml with path") << QByteArray("qml") << QByteArray("qrc:/qml/Dialog.qml")
                                       << "[DEBUG] [qml] [Dialog.qml] x\n";
        QTest::newRow("qml without slash") << QByteArray("qml") << QByteArray("Dialog.qml") << "[DEBUG] [qml] x\n";
        QTest::newRow("other category") << QByteArray("zorb.ui") << QByteArray("a/b.qml") << "[DEBUG] [zorb.ui] x\n";
    }
    void qmlCategoryShowsTheFileName() {
        QFETCH(QByteArray, category);
        QFETCH(QByteArray, file);
        QFETCH(QString, suffix);
        OutputCapture quiet;
        const QString line = print(QtDebugMsg, category.constData(), "x", file.constData());
        QVERIFY2(line.endsWith(suffix), qPrintable(line));
    }

    void consecutiveDuplicatesCollapseOnTheConsoleOnly() {
        OutputCapture out;
        QStringList lines;
        for (int i = 0; i < 3; ++i) {
            lines << print(QtDebugMsg, "dup", "same");
        }
        lines << print(QtDebugMsg, "dup", "different");
        const QString console = QString::fromLocal8Bit(out.take());
        const QStringList consoleLines = console.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(consoleLines.size(), 3);
        QVERIFY(consoleLines[0].endsWith("] same"));
        QCOMPARE(consoleLines[1], QString("[Previous message was repeated 2 times]"));
        QVERIFY(consoleLines[2].endsWith("] different"));
        for (const QString& line : lines) {
            QVERIFY(!line.isEmpty());
        }
    }

    void unrecognisedOptionStopsParsing() {
        OutputCapture err(stderr);
        QVERIFY(!LogHandler::instance().parseOptions("color,bogus,milliseconds", "VANTRE_LOG_OPTIONS"));
        QCOMPARE(err.take(), QByteArray("Unrecognized option in VANTRE_LOG_OPTIONS: 'bogus'\n"));
        OutputCapture out;
        const QString line = print(QtDebugMsg, "c", "after bogus");
        QVERIFY2(QRegularExpression("^\\[" + TIME + "\\] ").match(line).hasMatch(), qPrintable(line)); // no ms
        QCOMPARE(out.take(), line.toLocal8Bit() + "\033[0m"); // colour on: debug has only the reset
    }

    void coloursByType() {
        OutputCapture out;
        const QString line = print(QtWarningMsg, "c", "coloured");
        QCOMPARE(out.take(), "\033[35;1m" + line.toLocal8Bit() + "\033[0m");
        QVERIFY(LogHandler::instance().parseOptions(" nocolor ,", "test"));
    }

    void journalModeKeepsTheConsoleQuiet() {
        QVERIFY(LogHandler::instance().parseOptions("journald", "test"));
        OutputCapture out;
        QVERIFY(!print(QtDebugMsg, "c", "journal").isEmpty());
        QVERIFY(out.take().isEmpty());
        QVERIFY(LogHandler::instance().parseOptions("nojournald", "test"));
    }

    void enablingJournaldIsRefused() {
        OutputCapture err(stderr);
        LogHandler::instance().enableJournald(true);
        LogHandler::instance().enableJournald(false);
        QCOMPARE(err.take(), QByteArray("Journald is not supported on this system or was not compiled in.\n"));
        OutputCapture out;
        print(QtDebugMsg, "c", "still on the console");
        QVERIFY(!out.take().isEmpty());
    }

    void repeatedMessagesAreSummarised() {
        auto& handler = LogHandler::instance();
        const int id = handler.newRepeatedMessageId();
        QCOMPARE(handler.newRepeatedMessageId(), id + 1);
        OutputCapture out;
        for (int i = 1; i <= 12; ++i) {
            handler.printRepeatedMessage(id, QtDebugMsg, contextFor("loop"), QStringLiteral("tick %1").arg(i));
        }
        handler.printRepeatedMessage(id + 100, QtDebugMsg, contextFor("loop"), "out of range"); // ignored
        handler.reportRepeatedMessages();
        // Once per period: printed in full, then only counted, then printed again.
        handler.printRepeatedMessage(id, QtDebugMsg, contextFor("loop"), "period 1");
        handler.reportRepeatedMessages();
        handler.printRepeatedMessage(id, QtDebugMsg, contextFor("loop"), "period 2");
        handler.reportRepeatedMessages();
        handler.printRepeatedMessage(id, QtDebugMsg, contextFor("loop"), "period 3");
        handler.reportRepeatedMessages();
        const QStringList lines = QString::fromLocal8Bit(out.take()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[0].endsWith("[DEBUG] [loop] tick 1"));
        QVERIFY2(lines[1].endsWith("[SUPPRESS] [] 12 repeated log entries - Last entry: \"tick 12\""),
                 qPrintable(lines[1]));
        QVERIFY(lines[2].endsWith("] period 1"));
        QVERIFY(lines[3].endsWith("[SUPPRESS] [] 2 repeated log entries - Last entry: \"period 2\""));
        QVERIFY(lines[4].endsWith("] period 3"));
    }

    void keepRepeatsPrintsEveryDuplicate() {
        QVERIFY(LogHandler::instance().parseOptions("keep_repeats", "test"));
        OutputCapture out;
        for (int i = 0; i < 3; ++i) {
            print(QtDebugMsg, "dup", "kept");
        }
        QCOMPARE(QString::fromLocal8Bit(out.take()).count("] kept\n"), 3);
    }

    void prefixOptions() {
        QVERIFY(LogHandler::instance().parseOptions("process_id,thread_id,milliseconds", "test"));
        OutputCapture quiet;
        const QString line = print(QtDebugMsg, "c", "x");
        const QString pattern = "\\[" + TIME + "\\.\\d\\d\\d\\] \\[DEBUG\\] \\[c\\] \\[" +
                                QString::number(QCoreApplication::applicationPid()) + "\\] \\[\\d+\\] x\n";
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(line).hasMatch(),
                 qPrintable(line));
    }

    void loggingBeforeMainWorks() {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(LOG_BEFORE_MAIN, "1");
        environment.remove("VANTRE_LOG_OPTIONS");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(30000));
        const QByteArray output = child.readAllStandardOutput();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        QVERIFY2(QRegularExpression("^\\[" + TIME + "\\] \\[WARNING\\] \\[early\\] before main\n$")
                     .match(QString::fromLocal8Bit(output))
                     .hasMatch(),
                 output.constData());
    }

    void environmentOptionsAreCaseInsensitive() {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VANTRE_LOG_OPTIONS", " Color , THREAD_ID ");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"--print-warning"});
        QVERIFY(child.waitForFinished(30000));
        const QByteArray output = child.readAllStandardOutput();
        QVERIFY2(QRegularExpression(
                     "^\\033\\[35;1m\\[[^]]+\\] \\[WARNING\\] \\[child\\] \\[\\d+\\] from the child\n\\033\\[0m$")
                     .match(QString::fromLocal8Bit(output))
                     .hasMatch(),
                 output.constData());
    }
};

int main(int argc, char** argv) {
    if (loggedBeforeMain) {
        return 0;
    }
    if (argc == 2 && qstrcmp(argv[1], "--print-warning") == 0) {
        QMessageLogContext context(nullptr, 0, nullptr, "child");
        LogHandler::instance().printMessage(QtWarningMsg, context, "from the child");
        return 0;
    }
    zorb::test::IsolatedHome home;
    QCoreApplication app(argc, argv);
    LogHandlerTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "LogHandlerTests.moc"
