// The scripts' network objects on loopback. XMLHttpRequest: sequential GETs against a local server,
// beside raw QNetworkAccessManager (floor) and curl reusing one connection. WebSocket: echo round
// trips against the python3-websockets peer, beside raw QWebSocket (floor) and a python3-websockets
// client.

#include <memory>

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtWebSockets/QWebSocket>

#include <benchmark/benchmark.h>

#include "FakeServer.h"
#include "ScriptBenchmarkHarness.h"
#include "ScriptFixtures.h"

using namespace zorb::bench;

namespace {

constexpr int REQUESTS = 500;
constexpr int ECHOES = 2000;

const QString SCRIPT = QStringLiteral(R"(
function xhrRun(url, n) {
    var left = n;
    function next() {
        var x = new XMLHttpRequest();
        x.onreadystatechange = function () {
            if (x.readyState !== 4) { return; }
            if (x.status !== 200 || x.responseText !== 'hello') { print('failed ' + x.status); return; }
            if (--left > 0) { next(); } else { print('done'); }
        };
        x.open('GET', url);
        x.send();
    }
    next();
}
var ws, echoesLeft = 0;
function wsOpen(url) {
    ws = new WebSocket(url);
    ws.onopen = function () { print('open'); };
    ws.onmessage = function (event) {
        if (event.data !== 'hello') { print('failed ' + event.data); return; }
        if (--echoesLeft > 0) { ws.send('hello'); } else { print('done'); }
    };
}
function wsRun(n) { echoesLeft = n; ws.send('hello'); }
)");

const char* const PYTHON_CLIENT = R"(
import asyncio, sys, time, websockets
async def main(url, n):
    async with websockets.connect(url) as ws:
        await ws.send('hello'); await ws.recv()
        start = time.perf_counter_ns()
        for _ in range(n):
            await ws.send('hello')
            if await ws.recv() != 'hello':
                sys.exit(1)
        print((time.perf_counter_ns() - start) / n)
asyncio.run(main(sys.argv[1], int(sys.argv[2])))
)";

// A keep-alive HTTP server on its own thread answering every request with "hello" in one write.
// The Python fake writes headers and body apart, so Nagle's algorithm and delayed
// acknowledgements cost every client 40 ms a request whatever its own speed.
class HelloServer : public QObject {
public:
    HelloServer() {
        _thread.start();
        moveToThread(&_thread);
        QMetaObject::invokeMethod(
            this,
            [this] {
                _server = new QTcpServer(this);
                connect(_server, &QTcpServer::newConnection, this, &HelloServer::accept);
                _server->listen(QHostAddress::LocalHost, 0);
                _port = _server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~HelloServer() override {
        QMetaObject::invokeMethod(
            this, [this] { delete _server; }, Qt::BlockingQueuedConnection);
        _thread.quit();
        _thread.wait();
    }
    quint16 port() const { return _port; }

private:
    void accept() {
        while (QTcpSocket* socket = _server->nextPendingConnection()) {
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
                *buffer += socket->readAll();
                int end;
                while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
                    buffer->remove(0, end + 4);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello");
                }
            });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }
    QThread _thread;
    QTcpServer* _server{nullptr};
    quint16 _port{0};
};

std::unique_ptr<HelloServer> http;
std::unique_ptr<zorb::test::FakeServer> websocket;
std::unique_ptr<RunningScript> script;

QString textURL() {
    return QString("http://127.0.0.1:%1/text").arg(http->port());
}
QString echoURL() {
    return QString("ws://127.0.0.1:%1/echo").arg(websocket->port());
}

// Starts code on the script thread and waits until it has printed one more line.
qint64 runUntilPrinted(const QString& code, QString* last) {
    const int before = script->printed();
    QElapsedTimer elapsed;
    elapsed.start();
    RunningScript* running = script.get();
    QMetaObject::invokeMethod(running->manager.get(), [running, code] { running->manager->evaluate(code, "x.js"); });
    running->waitForPrinted(before + 1);
    const qint64 ns = elapsed.nsecsElapsed();
    *last = running->lastPrinted();
    return ns;
}

void BM_Ours_XMLHttpRequest(benchmark::State& state) {
    qint64 totalNs = 0;
    QString last;
    for (auto _ : state) {
        const qint64 ns = runUntilPrinted(QString("xhrRun('%1', %2)").arg(textURL()).arg(REQUESTS), &last);
        totalNs += ns;
        state.SetIterationTime(ns / 1e9);
        if (last != "done") {
            state.SkipWithError(qPrintable("requests failed: " + last));
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * REQUESTS);
    recordFigure("xhr.ours", double(totalNs) / state.iterations() / REQUESTS / 1000.0);
}

void BM_Floor_QNetworkAccessManager(benchmark::State& state) {
    QNetworkAccessManager manager;
    const QUrl url(textURL());
    qint64 totalNs = 0;
    for (auto _ : state) {
        int left = REQUESTS;
        bool failed = false;
        QEventLoop loop;
        std::function<void()> next = [&] {
            QNetworkReply* reply = manager.get(QNetworkRequest(url));
            QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
                reply->deleteLater();
                failed = failed || reply->readAll() != "hello";
                if (--left > 0 && !failed) {
                    next();
                } else {
                    loop.quit();
                }
            });
        };
        QElapsedTimer elapsed;
        elapsed.start();
        next();
        loop.exec();
        const qint64 ns = elapsed.nsecsElapsed();
        totalNs += ns;
        state.SetIterationTime(ns / 1e9);
        if (failed) {
            state.SkipWithError("a request failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * REQUESTS);
    recordFigure("xhr.floor", double(totalNs) / state.iterations() / REQUESTS / 1000.0);
}

// curl fetches every URL of its configuration over one kept-alive connection.
void BM_Peer_Curl(benchmark::State& state) {
    QByteArray config;
    for (int i = 0; i < REQUESTS; ++i) {
        config += "url = \"" + textURL().toUtf8() + "\"\n";
    }
    qint64 totalNs = 0;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        const QByteArray output = runPeer("curl", {"-s", "-S", "-f", "-K", "-"}, config);
        const qint64 ns = elapsed.nsecsElapsed();
        totalNs += ns;
        state.SetIterationTime(ns / 1e9);
        if (output != QByteArray("hello").repeated(REQUESTS)) {
            state.SkipWithError("curl failed or is not installed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * REQUESTS);
    recordFigure("xhr.curl", double(totalNs) / state.iterations() / REQUESTS / 1000.0);
}

void BM_Ours_WebSocketEcho(benchmark::State& state) {
    QString last;
    runUntilPrinted(QString("wsOpen('%1')").arg(echoURL()), &last);
    if (last != "open") {
        state.SkipWithError(qPrintable("no connection: " + last));
        return;
    }
    qint64 totalNs = 0;
    for (auto _ : state) {
        const qint64 ns = runUntilPrinted(QString("wsRun(%1)").arg(ECHOES), &last);
        totalNs += ns;
        state.SetIterationTime(ns / 1e9);
        websocket->takeLines("");
        if (last != "done") {
            state.SkipWithError(qPrintable("echo failed: " + last));
            return;
        }
    }
    runUntilPrinted("ws.close(); print('closed')", &last);
    state.SetItemsProcessed(state.iterations() * ECHOES);
    recordFigure("ws.ours", double(totalNs) / state.iterations() / ECHOES / 1000.0);
}

// The peer's first connection runs several times slower than later ones, whoever makes it: one
// throwaway connection first, so that no client measured pays for it.
void warmUpPeer() {
    QWebSocket socket;
    QEventLoop loop;
    int left = 10;
    QObject::connect(&socket, &QWebSocket::connected, &loop, [&] { socket.sendTextMessage(QStringLiteral("hello")); });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString&) {
        if (--left > 0) {
            socket.sendTextMessage(QStringLiteral("hello"));
        } else {
            loop.quit();
        }
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    socket.open(QUrl(echoURL()));
    loop.exec();
    socket.close();
    websocket->takeLines("");
}

void BM_Floor_QWebSocket(benchmark::State& state) {
    QWebSocket socket;
    QEventLoop loop;
    int left = 0;
    bool failed = false;
    QObject::connect(&socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString& message) {
        failed = failed || message != "hello";
        if (--left > 0 && !failed) {
            socket.sendTextMessage(QStringLiteral("hello"));
        } else {
            loop.quit();
        }
    });
    socket.open(QUrl(echoURL()));
    loop.exec();
    if (socket.state() != QAbstractSocket::ConnectedState) {
        state.SkipWithError("no connection");
        return;
    }
    qint64 totalNs = 0;
    for (auto _ : state) {
        left = ECHOES;
        QElapsedTimer elapsed;
        elapsed.start();
        socket.sendTextMessage(QStringLiteral("hello"));
        loop.exec();
        const qint64 ns = elapsed.nsecsElapsed();
        totalNs += ns;
        state.SetIterationTime(ns / 1e9);
        websocket->takeLines("");
        if (failed) {
            state.SkipWithError("an echo differed");
            return;
        }
    }
    socket.close();
    state.SetItemsProcessed(state.iterations() * ECHOES);
    recordFigure("ws.floor", double(totalNs) / state.iterations() / ECHOES / 1000.0);
}

// The peer times its own round trips, its start-up and handshake left out.
void BM_Peer_PythonWebsockets(benchmark::State& state) {
    double nsPerEcho = 0;
    for (auto _ : state) {
        const QByteArray output =
            runPeer("/usr/bin/python3", {"-c", PYTHON_CLIENT, echoURL(), QString::number(ECHOES)});
        websocket->takeLines("");
        nsPerEcho = output.trimmed().toDouble();
        if (nsPerEcho <= 0) {
            state.SkipWithError("the python3-websockets client failed");
            return;
        }
        state.SetIterationTime(nsPerEcho * ECHOES / 1e9);
    }
    state.SetItemsProcessed(state.iterations() * ECHOES);
    recordFigure("ws.python", nsPerEcho / 1000.0);
}

} // namespace

BENCHMARK(BM_Ours_XMLHttpRequest)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_QNetworkAccessManager)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_Curl)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_WebSocketEcho)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_QWebSocket)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_PythonWebsockets)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    useTemporaryDataFolder();
    if (qEnvironmentVariableIsEmpty("ZORB_TEST_DATA")) {
        qputenv("ZORB_TEST_DATA", ZORB_SCRIPT_ENGINE_TEST_DATA);
    }
    http = std::make_unique<HelloServer>();
    websocket = std::make_unique<zorb::test::FakeServer>("websocket_peer.py");
    if (http->port() == 0 || !websocket->isRunning()) {
        std::fprintf(stderr, "the HTTP or WebSocket fake did not start\n");
        return 1;
    }
    warmUpPeer();
    auto tree = std::make_unique<zorb::test::ScriptTree>();
    auto services = std::make_unique<zorb::test::ScriptServices>(*tree);
    script = std::make_unique<RunningScript>(SCRIPT, ScriptManager::CLIENT_CONTEXT, QStringLiteral("about:net.js"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    script.reset();
    DependencyManager::get<ScriptEngines>()->shutdownScripting();
    services.reset();
    websocket.reset();
    http.reset();
    printRatios({{"XMLHttpRequest / QNetworkAccessManager (us)", "xhr.ours", "xhr.floor", 1.5},
                 {"XMLHttpRequest / curl (us)", "xhr.ours", "xhr.curl", 1.5},
                 {"WebSocket echo / QWebSocket (us)", "ws.ours", "ws.floor", 1.3},
                 {"WebSocket echo / python3-websockets (us)", "ws.ours", "ws.python", 1.3}});
    return 0;
}
