#include <csignal>
#include <stdexcept>

#include <sys/resource.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <CrashHandler.h>
#include <CrashHelpers.h>

#include "TestHome.h"

namespace {
// The test program re-runs itself to crash with the handler started; this names how.
const char* const CRASH_KIND = "ZORB_CRASH_REPORT_KIND";

class TestFailure : public std::runtime_error {
public:
    TestFailure() : std::runtime_error("deliberate") {}
};

int runCrashChild() {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    int argc = 1;
    char name[] = "crash-child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    CrashHandler& handler = CrashHandler::getInstance();
    handler.setAnnotation("program", "interface");
    handler.setAnnotation("note", "one,two");
    if (!handler.start()) {
        return 3;
    }
    printf("%s\n", qPrintable(CrashHandler::databasePath()));
    fflush(stdout);
    if (qgetenv(CRASH_KIND) == "exception") {
        throw TestFailure();
    }
    crashNullDereference();
}
} // namespace

class CrashReportTests : public QObject {
    Q_OBJECT
private slots:
    void reportWritten_data();
    void reportWritten();
};

void CrashReportTests::reportWritten_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("fault") << "fault" << SIGSEGV << QStringList{"signal: 11 (SIGSEGV)", "address: 0x0"};
    QTest::newRow("uncaught exception") << "exception" << SIGABRT
                                        << QStringList{"signal: 6 (SIGABRT)",
                                                       "thrownObject=(anonymous namespace)::TestFailure",
                                                       "thrownObjectLike=std::runtime_error, std::exception"};
}

void CrashReportTests::reportWritten() {
    QFETCH(QString, kind);
    QFETCH(int, signal);
    QFETCH(QStringList, lines);
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(CRASH_KIND, kind);
    environment.insert("XDG_DATA_HOME", home.path());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(child.exitCode(), signal);
    const QString database = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    QVERIFY(database.startsWith(home.path()));

    const QFileInfoList reports = QDir(database + "/pending").entryInfoList({"*.txt"}, QDir::Files);
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports[0].permissions() & 0x0077, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(database).permissions() & 0x0077, QFileDevice::Permissions());
    QFile report(reports[0].filePath());
    QVERIFY(report.open(QIODevice::ReadOnly));
    const QStringList text = QString::fromUtf8(report.readAll()).split('\n');
    for (const QString& line : lines + QStringList{"program=interface", "note=one;two", "build_type=dev"}) {
        QVERIFY2(text.contains(line), qPrintable(line + " in:\n" + text.join('\n')));
    }
    QVERIFY(!text.filter(QRegularExpression("^machine_fingerprint=[0-9a-f-]{36}$")).isEmpty());
    QVERIFY2(!text.filter(QRegularExpression("^#1 0x[0-9a-f]+")).isEmpty(), qPrintable(text.join('\n')));
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(CRASH_KIND)) {
        return runCrashChild();
    }
    zorb::test::IsolatedHome home;
    QCoreApplication app(argc, argv);
    CrashReportTests tests;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tests, argc, argv);
}

#include "CrashReportTests.moc"
