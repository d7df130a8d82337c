// The scripts' HTTP client against a local HTTP(S) fake: states, response types, failures,
// timeouts, redirects, bodies, the account token and a synchronous send cut short by a stop.

#include <memory>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QSslCertificate>
#include <QtTest/QtTest>

#include <AccountManager.h>
#include <DependencyManager.h>
#include <ScriptEngines.h>

#include "FakeServer.h"
#include "ScriptRunner.h"
#include "TestHome.h"

using namespace zorb::test;

namespace {

// Reports what the request saw once it is done, as one JSON line.
const QString REPORTER = QStringLiteral(R"(
function report(x, extra) {
    var r = x.response;
    if (r instanceof ArrayBuffer) { r = Array.prototype.slice.call(new Uint8Array(r)); }
    var out = {status: x.status, error: x.errorCode, text: x.responseText, response: r};
    for (var k in extra) { out[k] = extra[k]; }
    print(JSON.stringify(out));
}
)");

} // namespace

class XMLHttpRequestTests : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::unique_ptr<FakeServer> _server;
    quint16 _httpsPort{0};
    QSslConfiguration _ssl;

    // The script's single printed line as JSON; the script runs in the given context.
    QJsonObject runOne(const QString& script, ScriptManager::Context context = ScriptManager::CLIENT_CONTEXT) {
        ScriptRunner runner(REPORTER + script, context);
        runner.start();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!runner.log.printed().isEmpty(), 10000); }();
        const QStringList printed = runner.log.printed();
        return printed.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(printed.first().toUtf8()).object();
    }
    QString http(const QString& path) const { return _server->url(path); }
    QString https(const QString& path) const { return QString("https://127.0.0.1:%1%2").arg(_httpsPort).arg(path); }

private Q_SLOTS:
    void initTestCase() {
        const QString cert = _dir.filePath("cert.pem");
        const QString key = _dir.filePath("key.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                                  "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
        _ssl = QSslConfiguration::defaultConfiguration();
        _ssl.setCaCertificates(QSslCertificate::fromPath(cert));
        _server = std::make_unique<FakeServer>("xhr_server.py", QStringList{cert, key});
        QVERIFY(_server->isRunning());
        _httpsPort = _server->waitForLine("https ").section(' ', 1).toUShort();
        QVERIFY(_httpsPort != 0);
        DependencyManager::set<ScriptEngines>(ScriptManager::CLIENT_CONTEXT);
    }
    void cleanupTestCase() {
        DependencyManager::get<ScriptEngines>()->shutdownScripting();
        DependencyManager::destroy<ScriptEngines>();
        DependencyManager::destroy<AccountManager>();
    }

    void fresh() {
        const QJsonObject seen = runOne(R"(
            var x = new XMLHttpRequest();
            print(JSON.stringify({state: x.readyState, status: x.status, statusText: x.statusText,
                                  timeout: x.timeout, response: typeof x.response, done: x.DONE}));
        )");
        QCOMPARE(seen, QJsonDocument::fromJson(R"({"state":0,"status":0,"statusText":"","timeout":0,
                                                   "response":"undefined","done":4})")
                           .object());
    }

    void responses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << "/text"
                              << ""
                              << R"({"states":[1,2,3,4],"status":200,"error":0,"text":"hello",
                                                    "response":"hello"})";
        QTest::newRow("empty body skips the middle states")
            << "/empty"
            << "text"
            << R"({"states":[1,4],"status":200,"error":0,"text":"","response":""})";
        QTest::newRow("json")
            << "/json"
            << "json"
            << "{\"states\":[1,2,3,4],\"status\":200,\"error\":0,\"text\":\"{\\\"a\\\": 1, \\\"n\\\": null}\","
               "\"response\":{\"a\":1,\"n\":null}}";
        QTest::newRow("bad json is null") << "/bad-json"
                                          << "json"
                                          << R"({"states":[1,2,3,4],"status":200,"error":0,
                                                                        "text":"not json","response":null})";
        QTest::newRow("arraybuffer keeps zero bytes")
            << "/zeros"
            << "arraybuffer"
            << R"({"states":[1,2,3,4],"status":200,"error":0,"text":"ab","response":[97,98,0,99,100]})";
        QTest::newRow("text stops at a zero byte")
            << "/zeros"
            << ""
            << R"({"states":[1,2,3,4],"status":200,"error":0,"text":"ab","response":"ab"})";
        QTest::newRow("404 body unread") << "/missing"
                                         << ""
                                         << R"({"status":404,"error":203,"text":""})";
        QTest::newRow("five redirects followed")
            << "/redirect/5"
            << ""
            << R"({"states":[1,2,3,4],"status":200,"error":0,"text":"landed","response":"landed"})";
        QTest::newRow("a sixth is not") << "/redirect/6"
                                        << ""
                                        << R"({"states":[1,4],"status":302,"error":0,"text":"",
                                                                     "response":""})";
        QTest::newRow("other schemes refused") << "ftp://127.0.0.1:1/x"
                                               << ""
                                               << R"({"states":[1,4],"status":0,"error":301,"text":""})";
    }
    void responses() {
        QFETCH(QString, url);
        QFETCH(QString, type);
        QFETCH(QString, expected);
        const QString target = url.startsWith('/') ? http(url) : url;
        QJsonObject seen = runOne(QString(R"(
            var x = new XMLHttpRequest(), states = [];
            x.onreadystatechange = function () {
                states.push(x.readyState);
                if (x.readyState === x.DONE) { report(x, {states: states}); }
            };
            x.responseType = "%1";
            x.open("GET", "%2");
            x.send();
        )")
                                      .arg(type, target));
        if (url == "/missing") {
            seen.remove("states");
        }
        QCOMPARE(seen, QJsonDocument::fromJson(expected.toUtf8()).object());
    }

    // Status and headers belong to the DONE callback; afterwards the reply is gone.
    void replyReleasedAfterDone() {
        const QJsonObject seen = runOne(QString(R"(
            var x = new XMLHttpRequest(), during = {};
            x.onreadystatechange = function () {
                if (x.readyState === 4) {
                    during = {status: x.status, header: x.getResponseHeader("X-Fake"),
                              all: x.getAllResponseHeaders().indexOf("X-Fake: xhr\n") >= 0};
                    Script.setTimeout(function () {
                        print(JSON.stringify({during: during, after: {status: x.status,
                              header: x.getResponseHeader("X-Fake"), all: x.getAllResponseHeaders()}}));
                    }, 0);
                }
            };
            x.open("GET", "%1");
            x.send();
        )")
                                            .arg(http("/text")));
        QCOMPARE(seen, QJsonDocument::fromJson(R"({"during":{"status":200,"header":"xhr","all":true},
                                                   "after":{"status":0,"header":null,"all":""}})")
                           .object());
    }

    void timeoutComesFirst() {
        const QJsonObject seen = runOne(QString(R"(
            var x = new XMLHttpRequest(), order = [];
            x.timeout = 100;
            x.ontimeout = function () { order.push("timeout"); };
            x.onreadystatechange = function () {
                order.push(x.readyState);
                if (x.readyState === 4) { report(x, {order: order}); }
            };
            x.open("GET", "%1");
            x.send();
        )")
                                            .arg(http("/stall")));
        QCOMPARE(seen.value("order").toVariant().toList(), (QVariantList{1, "timeout", 4}));
        QCOMPARE(seen.value("error").toInt(), 4);
    }

    void bodiesAndHeaders() {
        const QJsonObject seen = runOne(QString(R"(
            var bodies = [["undefined", undefined], ["none"], ["null", null], ["text", "\u00e9"],
                          ["buffer", new Uint8Array([1, 0, 255]).buffer]];
            var seen = {}, left = bodies.length;
            bodies.forEach(function (b) {
                var x = new XMLHttpRequest();
                x.responseType = "json";
                x.onreadystatechange = function () {
                    if (x.readyState !== 4) { return; }
                    var body = x.response.body, codes = [];
                    for (var i = 0; i < body.length; ++i) { codes.push(body.charCodeAt(i)); }
                    seen[b[0]] = {method: x.response.method, codes: codes, agent: x.response.headers["user-agent"],
                                  custom: x.response.headers["x-custom"]};
                    if (--left === 0) { print(JSON.stringify(seen)); }
                };
                x.open("POST", "%1");
                if (b[0] === "text") { x.setRequestHeader("X-Custom", "yes"); }
                if (b.length > 1) { x.send(b[1]); } else { x.send(); }
            });
        )")
                                            .arg(http("/echo")));
        auto codes = [&](const char* row) { return seen.value(row).toObject().value("codes").toVariant().toList(); };
        QCOMPARE(codes("undefined"), (QVariantList{'u', 'n', 'd', 'e', 'f', 'i', 'n', 'e', 'd'}));
        QCOMPARE(codes("none"), QVariantList());
        QCOMPARE(codes("null"), QVariantList());
        QCOMPARE(codes("text"), (QVariantList{0xc3, 0xa9}));
        QCOMPARE(codes("buffer"), (QVariantList{1, 0, 255}));
        QCOMPARE(seen.value("text").toObject().value("agent").toString(), QString("Mozilla/5.0 (VantreInterface)"));
        QCOMPARE(seen.value("text").toObject().value("custom").toString(), QString("yes"));
        QVERIFY(!seen.value("none").toObject().value("agent").toString().contains("VantreInterface"));
    }

    // Requests without a body reach the server as asked; a GET says nothing of a body it lacks.
    void emptyBodies_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("length");
        QTest::newRow("GET") << "GET"
                             << "";
        QTest::newRow("DELETE") << "DELETE"
                                << "0";
        QTest::newRow("POST") << "POST"
                              << "0";
    }
    void emptyBodies() {
        QFETCH(QString, method);
        QFETCH(QString, length);
        const QJsonObject seen = runOne(QString(R"(
            var x = new XMLHttpRequest();
            x.responseType = "json";
            x.onreadystatechange = function () {
                if (x.readyState !== 4) { return; }
                var r = x.response || {};
                report(x, {method: r.method, body: r.body, length: (r.headers || {})["content-length"] || ""});
            };
            x.open("%1", "%2");
            x.send();
        )")
                                            .arg(method, http("/echo")));
        QCOMPARE(seen.value("status").toInt(), 200);
        QCOMPARE(seen.value("method").toString(), method);
        QCOMPARE(seen.value("body").toString(), QString());
        QCOMPARE(seen.value("length").toString(), length);
    }

    void secondOpenIgnoredAndSyncSend() {
        const QJsonObject seen = runOne(QString(R"(
            var x = new XMLHttpRequest();
            x.open("GET", "%1", false);
            x.open("GET", "%2", false);
            x.send();
            report(x, {state: x.readyState});
        )")
                                            .arg(http("/text"), http("/json")));
        QCOMPARE(seen.value("state").toInt(), 4);
        QCOMPARE(seen.value("text").toString(), QString("hello"));
    }

    // The token goes to the directory service's API from client scripts only, and never on to
    // another origin or down to plain http.
    void accountToken_data() {
        QTest::addColumn<bool>("secure");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("authorization");
        QTest::addColumn<int>("status");
        const int client = ScriptManager::CLIENT_CONTEXT;
        const QString bearer = "Bearer tok-123";
        QTest::newRow("api over https") << true << "/api/v1/x" << client << bearer << 200;
        QTest::newRow("api over http on loopback") << false << "/api/v1/x" << client << bearer << 200;
        QTest::newRow("not the api") << false << "/echo" << client << "" << 200;
        QTest::newRow("look-alike path") << false << "/apix/v1" << client << "" << 404;
        QTest::newRow("agent scripts get none")
            << false << "/api/v1/x" << int(ScriptManager::AGENT_CONTEXT) << "" << 200;
        QTest::newRow("same-origin redirect keeps it") << false << "/api/to?url=/api/v1/y" << client << bearer << 200;
        QTest::newRow("cross-origin redirect drops it")
            << false << "/api/to?url=http://localhost:%1/echo" << client << "" << 200;
        QTest::newRow("https to http is not followed")
            << true << "/api/to?url=http://127.0.0.1:%1/echo" << client << "" << 302;
    }
    void accountToken() {
        QFETCH(bool, secure);
        QFETCH(QString, path);
        QFETCH(int, context);
        QFETCH(QString, authorization);
        QFETCH(int, status);
        const QString base = secure ? https("") : http("");
        qputenv("ZORB_METAVERSE_URL", base.toUtf8());
        auto accounts = DependencyManager::set<AccountManager>();
        accounts->setSslConfiguration(_ssl);
        accounts->applyTokenResponse(R"({"access_token":"tok-123","token_type":"Bearer","expires_in":3600,
                                         "refresh_token":"r"})");
        QVERIFY(accounts->hasValidAccessToken());
        const QString url = base + (path.contains("%1") ? path.arg(_server->port()) : path);
        const QJsonObject seen = runOne(QString(R"(
            var x = new XMLHttpRequest();
            x.responseType = "json";
            x.onreadystatechange = function () {
                if (x.readyState === 4) {
                    var auth = x.response && x.response.headers ? x.response.headers.authorization : undefined;
                    print(JSON.stringify({status: x.status, auth: auth || ""}));
                }
            };
            x.open("GET", "%1");
            x.send();
        )")
                                            .arg(url),
                                        ScriptManager::Context(context));
        QCOMPARE(seen.value("status").toInt(), status);
        QCOMPARE(seen.value("auth").toString(), authorization);
        DependencyManager::destroy<AccountManager>();
        qunsetenv("ZORB_METAVERSE_URL");
    }

    // Entity scripts of a domain that is not itself local must not probe the user's own network.
    void entityHostsKeptOffLocalAddresses() {
        const QJsonObject seen = runOne(QString(R"(
            var x = new XMLHttpRequest();
            x.onreadystatechange = function () { if (x.readyState === 4) { report(x, {}); } };
            x.open("GET", "%1");
            x.send();
        )")
                                            .arg(http("/text")),
                                        ScriptManager::ENTITY_CLIENT_CONTEXT);
        QCOMPARE(seen.value("error").toInt(), int(QNetworkReply::ContentAccessDenied));
        QCOMPARE(seen.value("text").toString(), QString());
    }

    // A synchronous request to a silent server ends when its script is stopped.
    void syncSendEndsOnStop() {
        ScriptRunner runner(QString(R"(
            var x = new XMLHttpRequest();
            x.open("GET", "%1", false);
            print("sending");
            x.send();
            print("after " + x.errorCode);
        )")
                                .arg(http("/stall")),
                            ScriptManager::CLIENT_CONTEXT);
        runner.manager->setTerminationGraceMs(600000);
        runner.start();
        QTRY_VERIFY_WITH_TIMEOUT(runner.log.printed().contains("sending"), 10000);
        QTest::qWait(200);
        runner.manager->stop(true);
        QTRY_VERIFY_WITH_TIMEOUT(runner.manager->isDoneRunning(), 10000);
        QCOMPARE(runner.log.printed(), (QStringList{"sending", "after 5"}));
    }
};

ZORB_TEST_MAIN(XMLHttpRequestTests)
#include "XMLHttpRequestTests.moc"
