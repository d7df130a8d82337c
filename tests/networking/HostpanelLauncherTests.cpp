#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QtTest>

#include <HostpanelLauncher.h>

#include "FakeServer.h"
#include "TestHome.h"

using namespace zorb::test;

class HostpanelLauncherTests : public QObject {
    Q_OBJECT
private slots:
    void arguments_data();
    void arguments();
    void status_data();
    void status();
    void statusQuery();
    void launch();
};

void HostpanelLauncherTests::arguments_data() {
    QTest::addColumn<QString>("contentPath");
    QTest::addColumn<bool>("autoShutdown");
    QTest::addColumn<bool>("noUpdater");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nothing") << "" << false << false << QStringList();
    QTest::newRow("no updater only") << "" << false << true << QStringList{"--", "--noUpdater"};
    QTest::newRow("shutdown only") << "" << true << false << QStringList{"--", "--shutdownWith", "4242"};
    QTest::newRow("relative content") << "content" << false << false << QStringList{"--", "--contentPath", "./content"};
    QTest::newRow("absolute content") << "/srv/content" << false << false
                                      << QStringList{"--", "--contentPath", "/srv/content"};
    QTest::newRow("everything") << "c" << true << true
                                << QStringList{"--", "--contentPath", "./c", "--shutdownWith", "4242", "--noUpdater"};
}

void HostpanelLauncherTests::arguments() {
    QFETCH(QString, contentPath);
    QFETCH(bool, autoShutdown);
    QFETCH(bool, noUpdater);
    QFETCH(QStringList, expected);
    QCOMPARE(hostpanelArguments(contentPath, autoShutdown, noUpdater, 4242), expected);
}

void HostpanelLauncherTests::status_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("running");
    QTest::newRow("five servers") << QByteArray(R"({"servers":{"a":1,"b":1,"c":1,"d":1,"e":1}})") << true;
    QTest::newRow("four servers") << QByteArray(R"({"servers":{"a":1,"b":1,"c":1,"d":1}})") << false;
    QTest::newRow("empty object") << QByteArray(R"({"servers":{}})") << false;
    QTest::newRow("array of five") << QByteArray(R"({"servers":[1,2,3,4,5]})") << false;
    QTest::newRow("no servers") << QByteArray(R"({"status":"up"})") << false;
    QTest::newRow("not json") << QByteArray("<html>") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void HostpanelLauncherTests::status() {
    QFETCH(QByteArray, body);
    QFETCH(bool, running);
    QCOMPARE(readHostpanelStatus(body), running);
}

void HostpanelLauncherTests::statusQuery() {
    FakeServer server("hostpanel_status.py", {R"({"servers":{"a":1,"b":1,"c":1,"d":1,"e":1}})"});
    QVERIFY(server.isRunning());
    QNetworkReply* reply = requestHostpanelStatus(server.port());
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QVERIFY(readHostpanelStatus(reply->readAll()));
    delete reply;
}

void HostpanelLauncherTests::launch() {
    const QString program = hostpanelProgramPath();
    QCOMPARE(program, QCoreApplication::applicationDirPath() + "/hostpanel/hostpanel");
    QDir folder(QFileInfo(program).path());
    QVERIFY(folder.mkpath("."));
    QVERIFY(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                     QFileDevice::ExeGroup));
    QTemporaryDir records;
    const QString argumentsFile = records.filePath("arguments");
    qputenv("HOSTPANEL_ARGS_FILE", argumentsFile.toUtf8());

    QVERIFY(!launchHostpanel("", false, false));

    QFile script(program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOSTPANEL_ARGS_FILE.tmp\"\n"
                 "mv \"$HOSTPANEL_ARGS_FILE.tmp\" \"$HOSTPANEL_ARGS_FILE\"\n");
    script.close();
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QVERIFY(script.setPermissions(ownerOnly | QFileDevice::WriteGroup | QFileDevice::ExeGroup));
    QVERIFY(!launchHostpanel("content", true, false));
    QVERIFY(script.setPermissions(ownerOnly));

    // Started from another working directory: the program is still found beside the client.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(records.path());
    const bool launched = launchHostpanel("content", true, true);
    QDir::setCurrent(previous);
    QVERIFY(launched);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(argumentsFile), 10000);
    QFile written(argumentsFile);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(written.readAll()).split('\n', Qt::SkipEmptyParts),
             QStringList({"--", "--contentPath", "./content", "--shutdownWith",
                          QString::number(QCoreApplication::applicationPid()), "--noUpdater"}));
    folder.removeRecursively();
}

ZORB_TEST_MAIN(HostpanelLauncherTests)
#include "HostpanelLauncherTests.moc"
