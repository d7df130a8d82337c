#include <csignal>
#include <thread>

#include <sys/resource.h>

#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include "CrashHelpers.h"
#include "LogHandler.h"
#include "TestHome.h"

namespace {

// The test program re-runs itself to crash: ZORB_CRASH names the command, ZORB_CRASH_THREAD runs it
// on a thread of its own.
const char* const CRASH_COMMAND = "ZORB_CRASH";
const char* const CRASH_ON_THREAD = "ZORB_CRASH_THREAD";
constexpr int BOUNDED_WAIT_MS = 60000;

using Command = void (*)();

Command commandNamed(const QByteArray& name) {
    if (name == "abort") {
        return crashAbort;
    }
    if (name == "doubleDelete") {
        return crashDoubleDelete;
    }
    if (name == "newFault") {
        return crashNewFault;
    }
    if (name == "nullDereference") {
        return crashNullDereference;
    }
    if (name == "vector") {
        return crashOutOfBoundsVectorAccess;
    }
    if (name == "pureVirtual") {
        return crashPureVirtualCall;
    }
    if (name == "exception") {
        return crashUnhandledException;
    }
    return nullptr;
}

int runCrashChild() {
    const Command command = commandNamed(qgetenv(CRASH_COMMAND));
    if (!command) {
        return 2;
    }
    // No core files from deliberate crashes, and an allocation loop that fails after a few
    // gigabytes of address space instead of exhausting the machine.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const rlimit addressSpace{rlim_t(4) << 30, rlim_t(4) << 30};
    setrlimit(RLIMIT_AS, &addressSpace);
    qInstallMessageHandler(LogHandler::messageHandler);
    if (qEnvironmentVariableIsSet(CRASH_ON_THREAD)) {
        std::thread thread(command);
        thread.join();
    } else {
        command();
    }
    return 3;
}

} // namespace

class CrashHelpersTests : public QObject {
    Q_OBJECT
private slots:
    void crashesWithItsKind_data();
    void crashesWithItsKind();
};

void CrashHelpersTests::crashesWithItsKind_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("onThread");
    QTest::addColumn<bool>("logging");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("signal");
    // What the run time writes on its way out, telling apart the kinds that end with SIGABRT.
    QTest::addColumn<QString>("runtimeMessage");

    struct Row {
        const char* command;
        const char* line;
        int signal;
        const char* runtimeMessage;
    };
    const Row rows[] = {
        {"abort", "About to abort", SIGABRT, ""},
        {"doubleDelete", "About to double delete memory", SIGABRT, "double free"},
        {"newFault", "About to crash inside new fault", SIGABRT, "std::bad_alloc"},
        {"nullDereference", "About to dereference a null pointer", SIGSEGV, ""},
        {"vector", "std::vector out of bounds crash!", SIGSEGV, ""},
        {"pureVirtual", "About to make a pure virtual call", SIGABRT, "pure virtual method called"},
        {"exception", "About to throw an exception", SIGABRT, "unexpected exception"},
    };
    for (const Row& row : rows) {
        for (const bool onThread : {false, true}) {
            QTest::addRow("%s%s", row.command, onThread ? " on a thread" : "")
                << QByteArray(row.command) << onThread << true << row.line << row.signal << row.runtimeMessage;
        }
        QTest::addRow("%s without logging", row.command)
            << QByteArray(row.command) << false << false << row.line << row.signal << row.runtimeMessage;
    }
}

void CrashHelpersTests::crashesWithItsKind() {
    QFETCH(QByteArray, command);
    QFETCH(bool, onThread);
    QFETCH(bool, logging);
    QFETCH(QString, line);
    QFETCH(int, signal);
    QFETCH(QString, runtimeMessage);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(CRASH_COMMAND, command);
    if (onThread) {
        environment.insert(CRASH_ON_THREAD, "1");
    }
    if (!logging) {
        environment.insert("QT_LOGGING_RULES", "zorb.shared.debug=false");
    }
    // The C library's own fault reports go to standard error, not the terminal.
    environment.insert("LIBC_FATAL_STDERR_", "1");

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(BOUNDED_WAIT_MS));
    const QString output = QString::fromLocal8Bit(child.readAll());

    QVERIFY2(child.exitStatus() == QProcess::CrashExit, qPrintable(output));
    // For a crashed child the exit code holds the signal that ended it.
    QCOMPARE(child.exitCode(), signal);
    QCOMPARE(output.contains(line), logging);
    if (!runtimeMessage.isEmpty()) {
        QVERIFY2(output.contains(runtimeMessage), qPrintable(output));
    } else if (signal == SIGABRT) {
        QVERIFY2(!output.contains("terminate called"), qPrintable(output));
    }
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(CRASH_COMMAND)) {
        return runCrashChild();
    }
    zorb::test::IsolatedHome home;
    QCoreApplication app(argc, argv);
    CrashHelpersTests tests;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tests, argc, argv);
}

#include "CrashHelpersTests.moc"
