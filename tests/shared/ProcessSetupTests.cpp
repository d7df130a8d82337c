#include <cstdio>

#include <pwd.h>
#include <unistd.h>

#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "GlobalInstance.h"
#include "LogHandler.h"
#include "LogCapture.h"
#include "ProcessSetup.h"
#include "SingleInstance.h"
#include "TestHome.h"

namespace {

// The test program re-runs itself as a helper process: ZORB_CHILD_MODE names what it does.
const char* const CHILD_MODE = "ZORB_CHILD_MODE";
const char* const CHILD_KEY = "ZORB_CHILD_KEY";
const char* const CHILD_FOLDER = "ZORB_CHILD_FOLDER";
constexpr int BOUNDED_WAIT_MS = 30000;

int runChild(int argc, char** argv) {
    const QByteArray mode = qgetenv(CHILD_MODE);
    if (mode == "setup") {
        // Stored before the application exists, expected on the application once it does.
        globalInstanceSet("com.corvalen.test", 42);
        setupApplication(QStringLiteral("Interface"));
        QCoreApplication app(argc, argv);
        const QtMessageHandler installed = qInstallMessageHandler(nullptr);
        printf("%s|%s|%s|%s|%s|%s|%d\n", qPrintable(QCoreApplication::applicationName()),
               qPrintable(QCoreApplication::organizationName()), qPrintable(QCoreApplication::organizationDomain()),
               qPrintable(QCoreApplication::applicationVersion()), qgetenv("QT_BEARER_POLL_TIMEOUT").constData(),
               qPrintable(app.property("com.corvalen.test").toString()), installed == &LogHandler::messageHandler);
        return 0;
    }
    if (mode == "key") {
        printf("%s\n", qPrintable(singleInstanceKey()));
        return 0;
    }
    SingleInstance instance(QString::fromLocal8Bit(qgetenv(CHILD_KEY)), QString::fromLocal8Bit(qgetenv(CHILD_FOLDER)));
    if (!instance.claim()) {
        return 1;
    }
    if (mode == "hold") {
        printf("claimed\n");
        fflush(stdout);
        for (;;) {
            pause();
        }
    }
    return 0;
}

QProcessEnvironment childEnvironment(const char* mode) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(CHILD_MODE, mode);
    return environment;
}

QByteArray runChildToEnd(const QProcessEnvironment& environment, int* exitCode = nullptr) {
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForFinished(BOUNDED_WAIT_MS)) {
        child.kill();
        child.waitForFinished(BOUNDED_WAIT_MS);
    }
    if (exitCode) {
        *exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }
    return child.readAllStandardOutput().trimmed();
}

QString passwdName() {
    const passwd* entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

} // namespace

class ProcessSetupTests : public QObject {
    Q_OBJECT
private slots:
    void setsUpApplicationBeforeItExists();
    void keysInstancePerUser();
    void logsSystemInformation_data();
    void logsSystemInformation();
    void logsNothingWhenCategoryIsOff();
    void claimsInstanceOncePerKey();
    void crashedHolderReleasesInstance();
};

void ProcessSetupTests::setsUpApplicationBeforeItExists() {
    int exitCode = -1;
    const QByteArray output = runChildToEnd(childEnvironment("setup"), &exitCode);
    QCOMPARE(exitCode, 0);
    QCOMPARE(output, QByteArray("Interface|Vantre|corvalen.com|2025.05.1|-1|42|1"));
}

void ProcessSetupTests::keysInstancePerUser() {
    const QString key = singleInstanceKey();
    QVERIFY(key.startsWith(QStringLiteral("Corvalen Interface - ")));
    QCOMPARE(singleInstanceKey(), key);

    QProcessEnvironment named = childEnvironment("key");
    named.insert("USER", "somebody");
    QCOMPARE(runChildToEnd(named), QByteArray("Corvalen Interface - somebody"));
    // Without USER (services, containers) the password database names the user.
    QProcessEnvironment unnamed = childEnvironment("key");
    unnamed.remove("USER");
    QCOMPARE(QString::fromLocal8Bit(runChildToEnd(unnamed)), "Corvalen Interface - " + passwdName());
}

void ProcessSetupTests::logsSystemInformation_data() {
    QTest::addColumn<QByteArray>("debugging");
    QTest::addColumn<QString>("environmentLine");

    QTest::newRow("set") << QByteArray("9222") << "\tQTWEBENGINE_REMOTE_DEBUGGING = 9222";
    QTest::newRow("unset") << QByteArray() << "\tQTWEBENGINE_REMOTE_DEBUGGING NOT FOUND";
}

void ProcessSetupTests::logsSystemInformation() {
    QFETCH(QByteArray, debugging);
    QFETCH(QString, environmentLine);
    if (debugging.isNull()) {
        qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    } else {
        qputenv("QTWEBENGINE_REMOTE_DEBUGGING", debugging);
    }
    qputenv("ZORB_NOT_REPORTED", "secret");

    zorb::test::LogCapture capture;
    logSystemInformation();
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    const QStringList lines = capture.texts();

    QCOMPARE(lines.value(0), QStringLiteral("Build Information"));
    QVERIFY(lines.value(1).startsWith("\tBuild ABI: "));
    const QStringList heads = {"System Information", "SYSTEM_INFO", "MEMORYSTATUSEX", "CPUID", "Environment Variables"};
    int previous = 0;
    for (const QString& head : heads) {
        const int at = lines.indexOf(head);
        QVERIFY2(at > previous, qPrintable(head));
        previous = at;
    }
    const int cpuid = lines.indexOf("CPUID");
    QVERIFY(lines.value(cpuid + 1).startsWith("\tCPU Vendor:  "));
    QVERIFY(lines.value(cpuid + 2).startsWith("\tCPU Brand:   "));
    const QRegularExpression featureLine(QStringLiteral("^\\t\\[[x ]\\] [0-9A-Za-z.]+$"));
    for (int i = cpuid + 3; i < cpuid + 3 + 51; ++i) {
        QVERIFY2(featureLine.match(lines.value(i)).hasMatch(), qPrintable(lines.value(i)));
    }
    // Only the listed variable is ever shown.
    QCOMPARE(capture.textsFrom("Environment Variables"), QStringList({"Environment Variables", environmentLine}));
    QVERIFY(!lines.join('\n').contains("secret"));
}

void ProcessSetupTests::logsNothingWhenCategoryIsOff() {
    QLoggingCategory::setFilterRules(QStringLiteral("zorb.shared.debug=false"));
    zorb::test::LogCapture capture;
    logSystemInformation();
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(capture.texts().isEmpty());
}

void ProcessSetupTests::claimsInstanceOncePerKey() {
    QTemporaryDir folder;
    SingleInstance first(QStringLiteral("Corvalen Interface - tester"), folder.path());
    SingleInstance second(QStringLiteral("Corvalen Interface - tester"), folder.path());
    SingleInstance otherUser(QStringLiteral("Corvalen Interface - someone else"), folder.path());
    QVERIFY(first.lockFilePath().startsWith(folder.path()));
    QVERIFY(first.claim());
    QVERIFY(first.claim());
    QVERIFY(!second.claim());
    QVERIFY(otherUser.claim());
    first.release();
    QVERIFY(second.claim());
    QVERIFY(!first.claim());
}

void ProcessSetupTests::crashedHolderReleasesInstance() {
    QTemporaryDir folder;
    const QString key = QStringLiteral("Corvalen Interface - crash test");
    QProcessEnvironment environment = childEnvironment("hold");
    environment.insert(CHILD_KEY, key);
    environment.insert(CHILD_FOLDER, folder.path());

    QProcess holder;
    holder.setProcessEnvironment(environment);
    holder.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(holder.waitForStarted(BOUNDED_WAIT_MS));
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine() || holder.waitForReadyRead(100), BOUNDED_WAIT_MS);
    QCOMPARE(holder.readLine().trimmed(), QByteArray("claimed"));

    environment.insert(CHILD_MODE, "claim");
    int exitCode = -1;
    runChildToEnd(environment, &exitCode);
    QCOMPARE(exitCode, 1);
    SingleInstance here(key, folder.path());
    QVERIFY(!here.claim());

    holder.kill(); // SIGKILL: no clean-up runs in the holder
    QVERIFY(holder.waitForFinished(BOUNDED_WAIT_MS));
    QCOMPARE(holder.exitStatus(), QProcess::CrashExit);

    runChildToEnd(environment, &exitCode);
    QCOMPARE(exitCode, 0);
    QVERIFY(here.claim());
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(CHILD_MODE)) {
        return runChild(argc, argv);
    }
    zorb::test::IsolatedHome home;
    QCoreApplication app(argc, argv);
    ProcessSetupTests tests;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tests, argc, argv);
}

#include "ProcessSetupTests.moc"
