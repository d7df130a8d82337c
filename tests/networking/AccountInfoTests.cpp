// Tokens, stored account records, account settings, key pairs and the username signature.

#include <QtCore/QDataStream>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtTest/QtTest>

#include "AccountSettings.h"
#include "DataServerAccountInfo.h"
#include "OAuthAccessToken.h"
#include "OpensslTool.h"
#include "RSAKeypairGenerator.h"
#include "TestHome.h"

using namespace zorb::test;

class AccountInfoTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tokenFromReply_data();
    void tokenFromReply();
    void tokenStreamOrder();
    void profileUpdate_data();
    void profileUpdate();
    void accountStreamRoundTrip();
    void copyIsIndependent();
    void settingsUnpack_data();
    void settingsUnpack();
    void keypairIsPkcs1();
    void signatureVerifiesWithOpenssl();
    void signatureIgnoresLetterCase();
    void signatureFailures_data();
    void signatureFailures();

private:
    QByteArray _publicKey;
    QByteArray _privateKey;
};

void AccountInfoTests::initTestCase() {
    // One key pair for the whole run, made as the account manager makes it: on the global pool.
    auto* generator = new RSAKeypairGenerator();
    QSignalSpy generated(generator, &RSAKeypairGenerator::generatedKeypair);
    QSignalSpy failed(generator, &RSAKeypairGenerator::errorGeneratingKeypair);
    generator->setAutoDelete(false);
    QThreadPool::globalInstance()->start(generator, 1);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(generated.count(), 1);
    _publicKey = generated.at(0).at(0).toByteArray();
    _privateKey = generated.at(0).at(1).toByteArray();
    delete generator;
}

void AccountInfoTests::tokenFromReply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint64>("expectedExpiry");
    QTest::addColumn<QString>("expectedToken");
    const qint64 now = 1700000000000;
    QTest::newRow("an hour")
        << QByteArray(R"({"access_token":"t","refresh_token":"r","expires_in":3600,"token_type":"Bearer"})")
        << now + 3600000 << "t";
    QTest::newRow("fraction of a second")
        << QByteArray(R"({"access_token":"t","expires_in":1.5})") << now + 1500 << "t";
    QTest::newRow("no expires_in expires at once") << QByteArray(R"({"access_token":"t"})") << now << "t";
    QTest::newRow("expires_in as text counts as 0")
        << QByteArray(R"({"access_token":"t","expires_in":"3600"})") << now << "t";
    QTest::newRow("not a token") << QByteArray(R"({"error":"invalid_grant"})") << now << "";
}

void AccountInfoTests::tokenFromReply() {
    QFETCH(QByteArray, reply);
    QFETCH(qint64, expectedExpiry);
    QFETCH(QString, expectedToken);
    const qint64 now = 1700000000000;
    const OAuthAccessToken token(QJsonDocument::fromJson(reply).object(), now);
    QCOMPARE(token.expiryTimestamp, expectedExpiry);
    QCOMPARE(token.token, expectedToken);
    QVERIFY(token.isExpired(expectedExpiry));
    QVERIFY(token.isExpired(expectedExpiry + 1));
    QVERIFY(!token.isExpired(expectedExpiry - 1));

    QCOMPARE(OAuthAccessToken().expiryTimestamp, qint64(-1));
    QVERIFY(OAuthAccessToken().isExpired());
}

void AccountInfoTests::tokenStreamOrder() {
    OAuthAccessToken token;
    token.token = "a";
    token.refreshToken = "r";
    token.expiryTimestamp = 0x0102030405060708;
    token.tokenType = "t";
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << token;
    // token, expiry, type, refresh token
    QCOMPARE(bytes.toHex(), QByteArray("000000020061"
                                       "0102030405060708"
                                       "000000020074"
                                       "000000020072"));
    OAuthAccessToken back;
    QDataStream in(bytes);
    in >> back;
    QCOMPARE(back.token, token.token);
    QCOMPARE(back.refreshToken, token.refreshToken);
    QCOMPARE(back.expiryTimestamp, token.expiryTimestamp);
    QCOMPARE(back.tokenType, token.tokenType);
}

void AccountInfoTests::profileUpdate_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("full")
        << QByteArray(
               R"({"status":"success","data":{"user":{"username":"Bob","xmpp_password":"x","discourse_api_key":"d"}}})")
        << QStringList{"Bob", "x", "d"};
    QTest::newRow("no user clears") << QByteArray(R"({"status":"success","data":{}})") << QStringList{"", "", ""};
    QTest::newRow("no data clears") << QByteArray(R"({"status":"success"})") << QStringList{"", "", ""};
    QTest::newRow("wrong types clear")
        << QByteArray(R"({"data":{"user":{"username":5,"xmpp_password":[],"discourse_api_key":{}}}})")
        << QStringList{"", "", ""};
}

void AccountInfoTests::profileUpdate() {
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, expected);
    DataServerAccountInfo info;
    info.setUsername("Old");
    info.setXMPPPassword("old");
    info.setDiscourseApiKey("old");
    info.setProfileInfoFromJSON(QJsonDocument::fromJson(reply).object());
    QCOMPARE(QStringList({info.getUsername(), info.getXMPPPassword(), info.getDiscourseApiKey()}), expected);
    QCOMPARE(info.hasProfile(), !expected.at(0).isEmpty());
}

void AccountInfoTests::accountStreamRoundTrip() {
    DataServerAccountInfo full;
    full.setAccessTokenFromJSON(QJsonObject{{"access_token", "t"}, {"refresh_token", "r"}, {"expires_in", 60}}, 1000);
    full.setUsername("Carol");
    full.setXMPPPassword("x");
    full.setDiscourseApiKey("d");
    full.setPrivateKey(_privateKey);
    full.setDomainID(QUuid::createUuid());
    full.setTemporaryDomainID(QUuid::createUuid());
    full.setTemporaryDomainApiKey("k");

    for (const DataServerAccountInfo& original : {DataServerAccountInfo(), full}) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << original;
        DataServerAccountInfo back;
        back.setUsername("stale");
        QDataStream in(bytes);
        in >> back;
        QCOMPARE(in.status(), QDataStream::Ok);
        QVERIFY(in.atEnd());
        QVERIFY(back == original);
    }
}

void AccountInfoTests::copyIsIndependent() {
    DataServerAccountInfo a;
    a.setUsername("a");
    a.setPrivateKey("key");
    DataServerAccountInfo b(a);
    DataServerAccountInfo c;
    c = a;
    a.setUsername("changed");
    a.setPrivateKey({});
    QCOMPARE(b.getUsername(), QString("a"));
    QCOMPARE(c.getPrivateKey(), QByteArray("key"));
}

void AccountInfoTests::settingsUnpack_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("home");
    QTest::newRow("string") << QByteArray(R"({"home_location":"zorb://home/0,0,0"})") << int(AccountSettings::Loaded)
                            << "zorb://home/0,0,0";
    QTest::newRow("empty string") << QByteArray(R"({"home_location":""})") << int(AccountSettings::Loaded) << "";
    QTest::newRow("number") << QByteArray(R"({"home_location":5})") << int(AccountSettings::LoadFailed) << "";
    QTest::newRow("null") << QByteArray(R"({"home_location":null})") << int(AccountSettings::LoadFailed) << "";
    QTest::newRow("missing") << QByteArray("{}") << int(AccountSettings::LoadFailed) << "";
}

void AccountInfoTests::settingsUnpack() {
    QFETCH(QByteArray, data);
    QFETCH(int, state);
    QFETCH(QString, home);
    AccountSettings settings;
    QCOMPARE(settings.getLoadState(), AccountSettings::NotYetLoaded);
    settings.setHomeLocation("previous");
    settings.startedLoading();
    QCOMPARE(settings.getLoadState(), AccountSettings::Loading);
    settings.unpack(QJsonDocument::fromJson(data).object());
    QCOMPARE(int(settings.getLoadState()), state);
    QCOMPARE(settings.getHomeLocation(), home);
    QVERIFY(settings.getLastChangeTimestamp() > 0);
    QCOMPARE(settings.pack(), QJsonObject({{"home_location", home}}));
}

void AccountInfoTests::keypairIsPkcs1() {
    QTemporaryDir dir;
    QFile privateFile(dir.filePath("private.der"));
    QVERIFY(privateFile.open(QIODevice::WriteOnly));
    privateFile.write(_privateKey);
    privateFile.close();
    int exitCode = 0;
    const QByteArray text =
        runOpenssl({"rsa", "-inform", "DER", "-in", privateFile.fileName(), "-noout", "-text"}, &exitCode);
    QCOMPARE(exitCode, 0);
    QVERIFY2(text.contains("Private-Key: (2048 bit, 2 primes)"), text.constData());
    QVERIFY(text.contains("publicExponent: 65537"));

    // The private key's own public half, re-encoded as PKCS #1, is the public key handed out.
    const QByteArray publicFromPrivate = runOpenssl(
        {"rsa", "-inform", "DER", "-in", privateFile.fileName(), "-RSAPublicKey_out", "-outform", "DER"}, &exitCode);
    QCOMPARE(exitCode, 0);
    QCOMPARE(publicFromPrivate, _publicKey);
}

void AccountInfoTests::signatureVerifiesWithOpenssl() {
    DataServerAccountInfo info;
    info.setUsername("Alice");
    info.setPrivateKey(_privateKey);
    const QUuid connectionToken = QUuid::createUuid();
    const QByteArray signature = info.getUsernameSignature(connectionToken);
    QCOMPARE(signature.size(), 256);
    QVERIFY(opensslVerifies(_publicKey, signature, "alice" + connectionToken.toRfc4122()));
    QVERIFY(!opensslVerifies(_publicKey, signature, "alice" + QUuid::createUuid().toRfc4122()));
}

void AccountInfoTests::signatureIgnoresLetterCase() {
    const QUuid connectionToken = QUuid::createUuid();
    DataServerAccountInfo lower;
    lower.setUsername("\u00c9mile");
    lower.setPrivateKey(_privateKey);
    DataServerAccountInfo upper(lower);
    upper.setUsername("\u00c9MILE");
    QCOMPARE(lower.usernameSignaturePlaintext(connectionToken),
             QString("\u00e9mile").toUtf8() + connectionToken.toRfc4122());
    QCOMPARE(lower.getUsernameSignature(connectionToken), upper.getUsernameSignature(connectionToken));
    QVERIFY(lower.getUsernameSignature(connectionToken) != lower.getUsernameSignature(QUuid::createUuid()));
}

void AccountInfoTests::signatureFailures_data() {
    QTest::addColumn<QByteArray>("privateKey");
    QTest::addColumn<QString>("log");
    QTest::newRow("no key") << QByteArray() << "";
    QTest::newRow("garbage") << QByteArray("not a key") << "Could not create RSA struct from QByteArray private key.";
    QTest::newRow("public key instead") << QByteArray("public")
                                        << "Could not create RSA struct from QByteArray private key.";
    QTest::newRow("truncated") << QByteArray("truncated") << "Could not create RSA struct from QByteArray private key.";
}

void AccountInfoTests::signatureFailures() {
    QFETCH(QByteArray, privateKey);
    QFETCH(QString, log);
    if (privateKey == "public") {
        privateKey = _publicKey;
    } else if (privateKey == "truncated") {
        privateKey = _privateKey.left(_privateKey.size() / 2);
    }
    DataServerAccountInfo info;
    info.setUsername("Dan");
    info.setPrivateKey(privateKey);
    QLoggingCategory::setFilterRules("zorb.networking.debug=true");
    if (!log.isEmpty()) {
        QTest::ignoreMessage(QtDebugMsg, qPrintable(log));
    }
    QTest::ignoreMessage(QtDebugMsg, "Error signing username with connection token");
    QTest::ignoreMessage(QtDebugMsg, "Will re-attempt on next domain-server check in.");
    QVERIFY(info.getUsernameSignature(QUuid::createUuid()).isEmpty());
    QLoggingCategory::setFilterRules(QString());
}

ZORB_TEST_MAIN(AccountInfoTests)
#include "AccountInfoTests.moc"
