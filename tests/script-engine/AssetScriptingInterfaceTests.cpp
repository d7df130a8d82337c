// The scripts' `Assets` object: gzip that the gzip tool agrees with, argument errors thrown into the
// script, and the asset server (the Python fake through the real asset client) with every
// failure reaching its callback.

#include <memory>

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <AssetClient.h>
#include <AssetScriptingInterface.h>
#include <DependencyManager.h>
#include <ScriptEngines.h>
#include <StatTracker.h>

#include "../networking/TcpAssetServerLink.h"
#include "FakeServer.h"
#include "ScriptRunner.h"
#include "TestHome.h"

using namespace zorb::test;

namespace {

QByteArray runTool(const QString& program, const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(10000);
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

QString jsBytes(const QByteArray& bytes) {
    QStringList numbers;
    for (char c : bytes) {
        numbers << QString::number(quint8(c));
    }
    return "new Uint8Array([" + numbers.join(',') + "]).buffer";
}

} // namespace

class AssetScriptingInterfaceTests : public QObject {
    Q_OBJECT

    QTemporaryDir _cacheDir;
    std::unique_ptr<FakeServer> _server;
    QSharedPointer<AssetClient> _client;
    std::shared_ptr<TcpAssetServerLink> _link;

    // Runs the script until it has printed count lines; returns them.
    QStringList run(const QString& script, int count, ScriptManager::Context context = ScriptManager::CLIENT_CONTEXT) {
        ScriptRunner runner(script, context);
        runner.start();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(runner.log.printed().size() >= count, 10000); }();
        return runner.log.printed();
    }

private Q_SLOTS:
    void initTestCase() {
        qApp->setProperty("com.corvalen.appLocalDataPath", _cacheDir.path());
        DependencyManager::set<StatTracker>();
        _client = DependencyManager::set<AssetClient>();
        _server = std::make_unique<FakeServer>("asset_server.py");
        QVERIFY(_server->isRunning());
        _link = std::make_shared<TcpAssetServerLink>(_client.data(), _server->port());
        _client->setServerLink(_link);
        DependencyManager::set<ScriptEngines>(ScriptManager::CLIENT_CONTEXT);
    }
    void cleanupTestCase() {
        DependencyManager::get<ScriptEngines>()->shutdownScripting();
        DependencyManager::destroy<ScriptEngines>();
        _client->setServerLink(nullptr);
        _link.reset();
    }

    void compressedDataPassesGzip() {
        const QStringList printed = run(R"(
            var order = [];
            Assets.compressData({data: "hello, hello, hello", level: 12}, function (error, result) {
                order.push("callback");
                print(JSON.stringify({error: error, compressed: result.compressed,
                                      bytes: Array.prototype.slice.call(new Uint8Array(result.data))}));
            });
            order.push("returned");
            print(order.join());
        )",
                                        2);
        const QJsonObject result = QJsonDocument::fromJson(printed.at(0).toUtf8()).object();
        QCOMPARE(printed.at(1), QString("callback,returned"));
        QVERIFY(result.value("error").isNull());
        QVERIFY(result.value("compressed").toBool());
        QByteArray gz;
        for (const QJsonValue& value : result.value("bytes").toArray()) {
            gz.append(char(value.toInt()));
        }
        QCOMPARE(runTool("gzip", {"-d", "-c"}, gz), QByteArray("hello, hello, hello"));
    }

    void decompressData_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("responseType");
        QTest::addColumn<QString>("expected");
        const QByteArray gz9 = runTool("gzip", {"-9", "-c"}, "{\"a\": [1, 2]}");
        QVERIFY(!gz9.isEmpty());
        QTest::newRow("gzip -9 as text") << gz9 << "TEXT"
                                         << "{\"error\":null,\"response\":\"{\\\"a\\\": [1, 2]}\"}";
        QTest::newRow("gzip -9 as json") << gz9 << "json"
                                         << R"({"error":null,"response":{"a":[1,2]}})";
        QTest::newRow("not gzip as text") << QByteArray("plain") << "text"
                                          << R"({"error":"gunzip error"})";
        QTest::newRow("not gzip as bytes") << QByteArray("plain") << "arraybuffer"
                                           << R"({"error":"gunzip error"})";
    }
    void decompressData() {
        QFETCH(QByteArray, input);
        QFETCH(QString, responseType);
        QFETCH(QString, expected);
        const QStringList printed = run(QString(R"(
            Assets.decompressData({data: %1, responseType: "%2"}, function (error, result) {
                print(JSON.stringify({error: error, response: error ? undefined : result.response}));
            });
        )")
                                            .arg(jsBytes(input), responseType),
                                        1);
        QCOMPARE(QJsonDocument::fromJson(printed.at(0).toUtf8()).object(),
                 QJsonDocument::fromJson(expected.toUtf8()).object());
    }

    // What the callback sees of a result: its keys in their order, and the types sniffed from the
    // bytes as they were, not as the script changed them before it first read them.
    void resultDetails_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("expected");
        const QString compressKeys =
            "_compressMS,_uncompressedByteLength,_uncompressedContentType,byteLength,compressed,contentType,data";
        QTest::newRow("compress text") << "Assets.compressData({data: text}, check)"
                                       << compressKeys + "|text/plain|application/gzip|data";
        QTest::newRow("compress bytes") << "Assets.compressData({data: input = bytesOf(text)}, check)"
                                        << compressKeys + "|text/plain|application/gzip|data";
        const QString decompressKeys =
            "_compressMS,_compressedByteLength,_compressedContentType,byteLength,contentType,data,decompressed";
        QTest::newRow("decompress to bytes")
            << "Assets.compressData({data: text}, function (e, packed) {"
               "  Assets.decompressData({data: input = packed.data, responseType: 'arraybuffer'}, check); })"
            << decompressKeys + "|application/gzip|text/plain|data";
        // An image's signature, then noise: small enough that only the gzip side is kept, and
        // large enough that it is not.
        for (int noise : {100, 100000}) {
            const QString size = QString::number(noise);
            QTest::newRow(qPrintable("compress image, noise " + size))
                << "Assets.compressData({data: input = image(" + size + ")}, check)"
                << compressKeys + "|image/png|application/gzip|data";
            QTest::newRow(qPrintable("decompress image, noise " + size))
                << "Assets.compressData({data: image(" + size +
                       ")}, function (e, packed) {"
                       "  Assets.decompressData({data: input = packed.data, responseType: 'arraybuffer'}, check); })"
                << decompressKeys + "|application/gzip|image/png|data";
        }
    }
    void resultDetails() {
        QFETCH(QString, call);
        QFETCH(QString, expected);
        const QStringList printed = run(R"(
            var text = '{"name": "a box", "size": 12}';
            function bytesOf(s) { var b = new Uint8Array(s.length); for (var i = 0; i < s.length; ++i) { b[i] = s.charCodeAt(i); } return b.buffer; }
            var input;
            function image(noise) {
                var b = new Uint8Array(8 + noise), seed = 7;
                b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
                for (var i = 8; i < b.length; ++i) { seed = (seed * 1103515245 + 12345) >>> 0; b[i] = seed >>> 24; }
                return b.buffer;
            }
            function check(error, result) {
                if (error) { print(error); return; }
                new Uint8Array(result.data).fill(0);
                if (input) { new Uint8Array(input).fill(0); }
                var keys = Object.keys(result);
                var d = Object.getOwnPropertyDescriptor(result, 'contentType');
                var plain = typeof d.value === 'string' && d.writable && d.enumerable && d.configurable;
                print([keys.join(), result[keys[2]], result.contentType, plain ? 'data' : 'accessor'].join('|'));
            }
        )" + call + ";",
                                        1);
        QCOMPARE(printed.at(0), expected);
    }

    // Every form of callback reaches the function with its object, and what is not a function throws.
    void gzipCallbackForms_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("expected");
        QTest::newRow("function") << "Assets.compressData('x', function (e, r) { print(r.compressed); })"
                                  << "true";
        QTest::newRow("object and method name")
            << "Assets.compressData('x', {n: 'named', done: function (e, r) { print(this.n); }}, 'done')"
            << "named";
        QTest::newRow("object and function")
            << "Assets.decompressData({data: packed, responseType: 'arraybuffer'}, {n: 'bound'},"
               " function (e, r) { print(this.n + ' ' + r.byteLength); })"
            << "bound 1";
        QTest::newRow("scope and callback pair")
            << "Assets.compressData('x', {scope: {n: 'pair'}, callback: function (e, r) { print(this.n); }})"
            << "pair";
        QTest::newRow("error to the bound function")
            << "Assets.decompressData({data: new Uint8Array([1, 2, 3]).buffer, responseType: 'arraybuffer'},"
               " {n: 'bound'}, function (e, r) { print(this.n + ' ' + e); })"
            << "bound gunzip error";
        QTest::newRow("not a function") << "Assets.compressData('x', {n: 1}, 'missing')"
                                        << "jsPromiseReady -- invalid callback handler";
    }
    void gzipCallbackForms() {
        QFETCH(QString, call);
        QFETCH(QString, expected);
        const QStringList printed = run(QString(R"(
            var packed;
            Assets.compressData('x', function (e, r) { packed = r.data; });
            try { %1; } catch (e) { print(e.message); }
        )")
                                            .arg(call),
                                        1);
        QCOMPARE(printed.value(0), expected);
    }

    void argumentErrorsThrow_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown response type") << "Assets.getAsset({url: 'atp:/a.txt', responseType: 'xml'}, f)"
                                               << "Invalid responseType: 'xml' (expected: text | arraybuffer | json)";
        QTest::newRow("options neither object nor URL") << "Assets.getAsset(42, f)"
                                                        << "expected request options Object or URL as first parameter";
        QTest::newRow("bad ATP URL") << "Assets.getAsset('atp:nothing valid', f)"
                                     << "Invalid ATP url 'atp:nothing valid'";
        QTest::newRow("empty data") << "Assets.putAsset({data: ''}, f)"
                                    << "expected non-zero .data (got QString / #0 bytes)";
        QTest::newRow("delete") << "Assets.deleteAsset({url: 'atp:/a.txt'}, f)"
                                << "TODO: deleteAsset API";
        QTest::newRow("resolve without URL")
            << "Assets.resolveAsset({}, f)"
            << "expected options to be an asset URL or request options containing .url property";
    }
    void argumentErrorsThrow() {
        QFETCH(QString, call);
        QFETCH(QString, message);
        const QStringList printed = run(QString(R"(
            var f = function () { print("called back"); };
            try { %1; print("no throw"); } catch (e) { print(e.message); }
        )")
                                            .arg(call),
                                        1);
        QCOMPARE(printed.value(0), message);
    }

    void serverRoundTrip() {
        const QString hash = QCryptographicHash::hash("hello asset", QCryptographicHash::Sha256).toHex();
        const QStringList printed = run(R"(
            var scope = {name: "scoped"};
            Assets.uploadData("hello asset", function (url, hash) {
                print("uploaded " + url + " " + hash);
                Assets.downloadData(url, function (data, details) {
                    print("downloaded " + data + " [" + details.errorMessage + "]");
                    Assets.putAsset({data: "mapped text", path: "/dir/a.txt"}, scope, function (error, result) {
                        print("put " + error + " " + result.url + " " + (this === scope));
                        Assets.getAsset({url: "atp:/dir/a.txt", responseType: "text"}, function (error, result) {
                            print("got " + error + " " + result.response + " " + result.url);
                            Assets.downloadData("atp:" + "0".repeat(64), function (data, details) {
                                print("missing " + data + " [" + details.errorMessage + "]");
                            });
                        });
                    });
                });
            });
        )",
                                        5);
        QCOMPARE(printed, (QStringList{"uploaded atp:" + hash + " " + hash, "downloaded hello asset []",
                                       "put null atp:/dir/a.txt true", "got null mapped text atp:/dir/a.txt",
                                       "missing null [NotFound]"}));
    }

    // The cache answers the script in bounded time; only atp: and cache: keys, named by their data.
    void cacheRoundTrip() {
        const QString hash = QCryptographicHash::hash("cached", QCryptographicHash::Sha256).toHex();
        const QStringList printed = run(R"(
            print("ready " + Assets.initializeCache() + " " + Assets.canWriteCacheValue("cache:anything"));
            Assets.saveToCache({url: "atp:", data: new Uint8Array([99, 97, 99, 104, 101, 100]).buffer},
                function (error, result) {
                    print("saved " + error + " " + result.url);
                    Assets.loadFromCache(result.url, function (error, loaded) {
                        print("loaded " + error + " " + loaded.response);
                        Assets.queryCacheMeta({url: "atp:" + "1".repeat(64)}, function (error, meta) {
                            print("meta " + error + " " + meta.isValid);
                        });
                    });
                });
        )",
                                        4);
        QCOMPARE(printed, (QStringList{"ready true true", "saved null atp:" + hash, "loaded null cached",
                                       "meta invalid cache entry false"}));
    }

    void cacheWritesRefused_data() {
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("message");
        const int client = ScriptManager::CLIENT_CONTEXT;
        QTest::newRow("entity scripts may not write")
            << int(ScriptManager::ENTITY_CLIENT_CONTEXT) << "Assets.saveToCache({url: 'cache:x', data: buf}, f)"
            << "Invalid cache write URL: cache:x";
        QTest::newRow("other schemes") << client << "Assets.saveToCache({url: 'file:///tmp/x', data: buf}, f)"
                                       << "only 'atp' and 'cache' URL schemes supported";
        QTest::newRow("hash must match the data")
            << client << "Assets.saveToCache({url: 'atp:' + '0'.repeat(64), data: buf}, f)"
            << "invalid checksum hash for atp:HASH style URL (" + QString(64, '0') +
                   " != " + QCryptographicHash::hash("x", QCryptographicHash::Sha256).toHex() + ")";
        QTest::newRow("options must be an object") << client << "Assets.saveToCache('atp:', f)"
                                                   << "expected options object as first parameter not: QString";
        QTest::newRow("response type is not lower-cased")
            << client << "Assets.loadFromCache({url: 'atp:/a.txt', responseType: 'TEXT'}, f)"
            << "Invalid responseType: 'TEXT' (expected: text | arraybuffer | json)";
    }
    void cacheWritesRefused() {
        QFETCH(int, context);
        QFETCH(QString, call);
        QFETCH(QString, message);
        const QStringList printed = run(QString(R"(
            var f = function () { print("called back"); }, buf = new Uint8Array([120]).buffer;
            try { %1; print("no throw"); } catch (e) { print(e.message); }
        )")
                                            .arg(call),
                                        1, ScriptManager::Context(context));
        QCOMPARE(printed.value(0), message);
    }

    // Waiting for the answer on the thread that must deliver it would never end.
    void initializeCacheRefusedOnMainThread() {
        auto manager = newScriptManager(ScriptManager::CLIENT_CONTEXT, QString(), "about:cache.js");
        AssetScriptingInterface assets(manager.get());
        QVERIFY(!assets.initializeCache());
        manager->removeFromScriptEngines();
    }
};

ZORB_TEST_MAIN(AssetScriptingInterfaceTests)
#include "AssetScriptingInterfaceTests.moc"
