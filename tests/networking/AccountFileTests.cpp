// The account file: its byte layout, several directory services, owner-only modes and damaged files.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtTest/QtTest>

#include "AccountFile.h"
#include "DataServerAccountInfo.h"
#include "TestHome.h"

class AccountFileTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fixtureReads();
    void writeMatchesFixtureBytes();
    void missingFileThenFirstSave();
    void twoServicesThenRemoveOne();
    void damagedFileIsSetAside_data();
    void damagedFileIsSetAside();
    void unopenableFileChangesNothing();

private:
    static QByteArray fixtureBytes();
};

QByteArray AccountFileTests::fixtureBytes() {
    QFile file(qEnvironmentVariable("ZORB_TEST_DATA") + "/AccountInfo.bin");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void AccountFileTests::fixtureReads() {
    AccountFile file(qEnvironmentVariable("ZORB_TEST_DATA") + "/AccountInfo.bin");
    bool success = false;
    const QVariantMap accounts = file.read(&success);
    QVERIFY(success);
    QCOMPARE(accounts.keys(), QStringList({"http://localhost:40102", "https://directory.vantre.test"}));

    const auto info = accounts.value("https://directory.vantre.test").value<DataServerAccountInfo>();
    QCOMPARE(info.getAccessToken().token, QString("access-\u00e9\u4e16"));
    QCOMPARE(info.getAccessToken().expiryTimestamp, qint64(1893456000123));
    QCOMPARE(info.getAccessToken().tokenType, QString("Bearer"));
    QCOMPARE(info.getAccessToken().refreshToken, QString("refresh-1"));
    QCOMPARE(info.getUsername(), QString("Alice"));
    QCOMPARE(info.getXMPPPassword(), QString("xmpp-pw"));
    QCOMPARE(info.getDiscourseApiKey(), QString("forum-key"));
    QByteArray key;
    for (int i = 0; i < 40; ++i) {
        key.append(char(i));
    }
    QCOMPARE(info.getPrivateKey(), key);
    QCOMPARE(info.getDomainID(), QUuid("11111111-2222-3333-4444-555555555555"));
    QCOMPARE(info.getTemporaryDomainID(), QUuid("66666666-7777-8888-9999-aaaaaaaaaaaa"));
    QCOMPARE(info.getTemporaryDomainApiKey(), QString("domain-api-key"));

    const auto empty = accounts.value("http://localhost:40102").value<DataServerAccountInfo>();
    QVERIFY(empty == DataServerAccountInfo());
    QVERIFY(empty.getUsername().isNull());
}

void AccountFileTests::writeMatchesFixtureBytes() {
    bool success = false;
    const QVariantMap accounts =
        AccountFile(qEnvironmentVariable("ZORB_TEST_DATA") + "/AccountInfo.bin").read(&success);
    QVERIFY(success);
    QTemporaryDir dir;
    AccountFile copy(dir.filePath("AccountInfo.bin"));
    QVERIFY(copy.write(accounts));
    QFile written(copy.path());
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll().toHex(), fixtureBytes().toHex());
}

void AccountFileTests::missingFileThenFirstSave() {
    const AccountFile file;
    QCOMPARE(file.path(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/AccountInfo.bin");
    const QString folder = QFileInfo(file.path()).absolutePath();
    QDir(folder).removeRecursively();

    bool success = false;
    QVERIFY(file.read(&success).isEmpty());
    QVERIFY(success);

    DataServerAccountInfo info;
    info.setUsername("Erin");
    info.setPrivateKey("secret");
    QVERIFY(file.saveAccount(QUrl("https://directory.vantre.test"), info));
    // User, group and other bits: the owner's alone.
    QCOMPARE(int(QFileInfo(folder).permissions() & 0x0777), 0x0700);
    QCOMPARE(int(QFileInfo(file.path()).permissions() & 0x0777), 0x0600);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"AccountInfo.bin"}));

    const QVariantMap accounts = file.read(&success);
    QVERIFY(success);
    QVERIFY(accounts.value("https://directory.vantre.test").value<DataServerAccountInfo>() == info);
}

void AccountFileTests::twoServicesThenRemoveOne() {
    QTemporaryDir dir;
    AccountFile file(dir.filePath("AccountInfo.bin"));
    DataServerAccountInfo first;
    first.setUsername("first");
    DataServerAccountInfo second;
    second.setUsername("second");
    QVERIFY(file.saveAccount(QUrl("https://one.vantre.test"), first));
    QVERIFY(file.saveAccount(QUrl("https://two.vantre.test:8443"), second));
    // A file someone loosened is written back for the owner alone.
    QVERIFY(QFile::setPermissions(file.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ReadGroup | QFileDevice::ReadOther));
    first.setUsername("first again");
    QVERIFY(file.saveAccount(QUrl("https://one.vantre.test"), first));

    bool success = false;
    QVariantMap accounts = file.read(&success);
    QCOMPARE(accounts.size(), 2);
    QCOMPARE(accounts.value("https://one.vantre.test").value<DataServerAccountInfo>().getUsername(),
             QString("first again"));
    QCOMPARE(int(QFileInfo(file.path()).permissions() & 0x0777), 0x0600);

    QVERIFY(file.removeAccount(QUrl("https://one.vantre.test")));
    accounts = file.read(&success);
    QVERIFY(success);
    QCOMPARE(accounts.keys(), QStringList({"https://two.vantre.test:8443"}));
    QVERIFY(file.removeAccount(QUrl("https://absent.vantre.test")));
    QCOMPARE(file.read(&success).size(), 1);
}

void AccountFileTests::damagedFileIsSetAside_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = fixtureBytes();
    QByteArray wrongType = good;
    wrongType.replace("DataServerAccountInfo", "DataServerAccountInfX");
    QByteArray oddLength = good;
    oddLength[7] = 0x3b; // the first key's byte count made odd
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("truncated") << good.left(good.size() - 3);
    QTest::newRow("one byte flipped in the type name") << wrongType;
    QTest::newRow("odd string length") << oddLength;
    QTest::newRow("trailing bytes") << good + "x";
    QTest::newRow("huge count") << QByteArray::fromHex("7fffffff");
    // A list type inside the map announcing four billion items.
    QTest::newRow("a map holding a huge list") << QByteArray::fromHex("00000001"
                                                                      "00000002"
                                                                      "0061"
                                                                      "0000000b00"
                                                                      "ffffffff");
    QTest::newRow("a map of plain strings") << QByteArray::fromHex("00000001"
                                                                   "00000002"
                                                                   "0061"
                                                                   "0000000a00"
                                                                   "00000002"
                                                                   "0062");
}

void AccountFileTests::damagedFileIsSetAside() {
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    AccountFile file(dir.filePath("AccountInfo.bin"));
    {
        QFile damaged(file.path());
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(bytes);
    }

    DataServerAccountInfo info;
    info.setUsername("after");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be read; kept it as"));
    QVERIFY(file.saveAccount(QUrl("https://directory.vantre.test"), info));

    const QStringList aside = QDir(dir.path()).entryList({"AccountInfo.bin.damaged-*"}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(dir.filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), bytes);

    bool success = false;
    const QVariantMap accounts = file.read(&success);
    QVERIFY(success);
    QCOMPARE(accounts.keys(), QStringList({"https://directory.vantre.test"}));
}

void AccountFileTests::unopenableFileChangesNothing() {
    // A folder where the file should be: it exists but can't be opened as a file.
    QTemporaryDir dir;
    AccountFile file(dir.filePath("AccountInfo.bin"));
    QVERIFY(QDir(dir.path()).mkdir("AccountInfo.bin"));
    bool success = true;
    QVERIFY(file.read(&success).isEmpty());
    QVERIFY(!success);
    QTest::ignoreMessage(QtWarningMsg, "Could not load accounts file - unable to persist account information to file.");
    QVERIFY(!file.saveAccount(QUrl("https://directory.vantre.test"), DataServerAccountInfo()));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Count not load accounts file"));
    QVERIFY(!file.removeAccount(QUrl("https://directory.vantre.test")));
    QVERIFY(QFileInfo(file.path()).isDir());

    // A file where the folder should be: nothing can be written.
    AccountFile blocked(dir.filePath("AccountInfo.bin/../plain/AccountInfo.bin"));
    QFile plain(dir.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY(!blocked.write({}));
}

ZORB_TEST_MAIN(AccountFileTests)
#include "AccountFileTests.moc"
