// Math calls per second from script: our Vec3/Quat/Mat4 under our engine, the same objects under
// QJSEngine (peer), and gl-matrix's JavaScript in our engine where ZORB_GL_MATRIX names its file.
// Also the CPU that 100 idle scripts cost against 100 threads each ticking a 16 ms precise timer.

#include <ctime>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtQml/QJSEngine>
#include <QtQml/QQmlEngine>

#include <benchmark/benchmark.h>

#include <DependencyManager.h>
#include <Mat4.h>
#include <Quat.h>
#include <ScriptEngine.h>
#include <ScriptEngines.h>
#include <ScriptManager.h>
#include <Vec3.h>

// QJSEngine knows no glm types: the peer calls the same math objects through plain objects
// (variant maps), which is how that engine hands script objects to native code.
class PeerMath : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QVariantMap sum(const QVariantMap& a, const QVariantMap& b) const {
        return fromVec3(_vec3.sum(toVec3(a), toVec3(b)));
    }
    Q_INVOKABLE QVariantMap multiplyQuat(const QVariantMap& a, const QVariantMap& b) const {
        return fromQuat(_quat.multiply(toQuat(a), toQuat(b)));
    }
    Q_INVOKABLE QVariantMap slerp(const QVariantMap& a, const QVariantMap& b, float alpha) const {
        return fromQuat(_quat.slerp(toQuat(a), toQuat(b), alpha));
    }
    Q_INVOKABLE QVariantMap multiplyMat4(const QVariantMap& a, const QVariantMap& b) const {
        return fromMat4(_mat4.multiply(toMat4(a), toMat4(b)));
    }
    Q_INVOKABLE QVariantMap createFromArray(const QVariantList& values) const {
        QVector<float> floats;
        for (const QVariant& value : values) {
            floats.append(value.toFloat());
        }
        return fromMat4(_mat4.createFromArray(floats));
    }

private:
    static glm::vec3 toVec3(const QVariantMap& m) {
        return glm::vec3(m["x"].toFloat(), m["y"].toFloat(), m["z"].toFloat());
    }
    static QVariantMap fromVec3(const glm::vec3& v) { return QVariantMap{{"x", v.x}, {"y", v.y}, {"z", v.z}}; }
    static glm::quat toQuat(const QVariantMap& m) {
        return glm::normalize(glm::quat(m["w"].toFloat(), m["x"].toFloat(), m["y"].toFloat(), m["z"].toFloat()));
    }
    static QVariantMap fromQuat(const glm::quat& q) {
        return QVariantMap{{"x", q.x}, {"y", q.y}, {"z", q.z}, {"w", q.w}};
    }
    static glm::mat4 toMat4(const QVariantMap& m) {
        glm::mat4 result;
        for (int i = 0; i < 16; ++i) {
            result[i / 4][i % 4] = m[QString("r%1c%2").arg(i % 4).arg(i / 4)].toFloat();
        }
        return result;
    }
    static QVariantMap fromMat4(const glm::mat4& value) {
        QVariantMap m;
        for (int i = 0; i < 16; ++i) {
            m[QString("r%1c%2").arg(i % 4).arg(i / 4)] = value[i / 4][i % 4];
        }
        return m;
    }
    Vec3 _vec3;
    Quat _quat;
    Mat4 _mat4;
};

namespace {

constexpr int CALLS = 1000;

const char* const LOOPS[] = {
    "var v = {x: 1, y: 2, z: 3}; var w = {x: 0.5, y: 0.25, z: 1}; for (var i = 0; i < 1000; i++) { v = "
    "Vec3.sum(v, w); } return [v.x, v.y, v.z].join();",
    "var q = {x: 0, y: 0.38268343, z: 0, w: 0.9238795}; var r = q; for (var i = 0; i < 1000; i++) { r = "
    "Quat.multiply(r, q); } return [r.x, r.y, r.z, r.w].map(function (x) { return x.toFixed(4); }).join();",
    "var r; var a = {x: 0, y: 0, z: 0, w: 1}; var b = {x: 0, y: 0.7071068, z: 0, w: 0.7071068}; for (var i = 0; i < "
    "1000; "
    "i++) { r = Quat.slerp(a, b, i / 1000); } return [r.x, r.y, r.z, r.w].map(function (x) { return x.toFixed(4); "
    "}).join();",
    "var m = Mat4.createFromArray([1,0,0,0, 0,1,0,0, 0,0,1,0, 1,2,3,1]); var n = m; for (var i = 0; i < 1000; i++) { "
    "n = Mat4.multiply(n, m); } return [n.r0c3, n.r1c3, n.r2c3, n.r3c3].join();",
};

const char* const GL_MATRIX_LOOPS[] = {
    "var v = glMatrix.vec3.fromValues(1, 2, 3); var w = glMatrix.vec3.fromValues(0.5, 0.25, 1); for (var i = 0; i < "
    "1000; i++) { glMatrix.vec3.add(v, v, w); }",
    "var q = glMatrix.quat.fromValues(0, 0.38268343, 0, 0.9238795); var r = glMatrix.quat.clone(q); for (var i = 0; "
    "i < 1000; i++) { glMatrix.quat.multiply(r, r, q); }",
    "var a = glMatrix.quat.create(); var b = glMatrix.quat.fromValues(0, 0.7071068, 0, 0.7071068); var o = "
    "glMatrix.quat.create(); for (var i = 0; i < 1000; i++) { glMatrix.quat.slerp(o, a, b, i / 1000); }",
    "var m = glMatrix.mat4.fromTranslation(glMatrix.mat4.create(), [1, 2, 3]); var n = glMatrix.mat4.clone(m); for "
    "(var i = 0; i < 1000; i++) { glMatrix.mat4.multiply(n, n, m); }",
};

const char* const NAMES[] = {"Vec3.sum", "Quat.multiply", "Quat.slerp", "Mat4.multiply"};

struct Ours {
    ScriptManagerPointer manager =
        newScriptManager(ScriptManager::NETWORKLESS_TEST_CONTEXT, QString(), QStringLiteral("bench.js"));
    Ours() { manager->initializeEngine(); }
    ~Ours() { manager->removeFromScriptEngines(); }
};

void BM_Ours_MathCalls(benchmark::State& state) {
    Ours ours;
    const QString loop = QString("(function () {%1})").arg(LOOPS[state.range(0)]);
    ScriptValue function = ours.manager->engine()->evaluate(loop);
    for (auto _ : state) {
        function.call();
    }
    if (ours.manager->engine()->hasUncaughtException()) {
        state.SkipWithError("script failed");
    }
    state.SetLabel(NAMES[state.range(0)]);
    state.SetItemsProcessed(state.iterations() * CALLS);
}

void BM_Peer_QJSEngineMathCalls(benchmark::State& state) {
    QJSEngine engine;
    PeerMath peer;
    QQmlEngine::setObjectOwnership(&peer, QQmlEngine::CppOwnership);
    // The same loops, with the peer's method names.
    QJSValue math = engine.newQObject(&peer);
    engine.globalObject().setProperty("Peer", math);
    engine.evaluate("var Vec3 = {sum: Peer.sum}; var Quat = {multiply: Peer.multiplyQuat, slerp: Peer.slerp};"
                    "var Mat4 = {multiply: Peer.multiplyMat4, createFromArray: Peer.createFromArray};");
    QJSValue function = engine.evaluate(QString("(function () {%1})").arg(LOOPS[state.range(0)]));
    // Only a peer that computes the same values is a peer.
    Ours ours;
    const QString expected =
        ours.manager->engine()->evaluate(QString("(function () {%1})()").arg(LOOPS[state.range(0)])).toString();
    if (function.call().toString() != expected) {
        state.SkipWithError(qPrintable("peer differs: " + function.call().toString() + " vs " + expected));
        return;
    }
    for (auto _ : state) {
        QJSValue result = function.call();
        if (result.isError()) {
            state.SkipWithError(qPrintable(result.toString()));
            break;
        }
    }
    state.SetLabel(NAMES[state.range(0)]);
    state.SetItemsProcessed(state.iterations() * CALLS);
}

void BM_GlMatrixInOurEngine(benchmark::State& state) {
    QFile file(qEnvironmentVariable("ZORB_GL_MATRIX"));
    if (!file.open(QIODevice::ReadOnly)) {
        state.SkipWithError("set ZORB_GL_MATRIX to gl-matrix-min.js");
        return;
    }
    Ours ours;
    ours.manager->engine()->evaluate(QString::fromUtf8(file.readAll()));
    ScriptValue function =
        ours.manager->engine()->evaluate(QString("(function () {%1})").arg(GL_MATRIX_LOOPS[state.range(0)]));
    for (auto _ : state) {
        function.call();
    }
    state.SetLabel(NAMES[state.range(0)]);
    state.SetItemsProcessed(state.iterations() * CALLS);
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// Runs the main thread's events for the given time and reports the process CPU used meanwhile.
void measureCpu(benchmark::State& state, int milliseconds) {
    const double before = processCpuSeconds();
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
    state.counters["cpu_ms"] = (processCpuSeconds() - before) * 1000.0;
}

constexpr int IDLE_SCRIPTS = 100;
constexpr int IDLE_MS = 3000;

void BM_Ours_IdleScriptsCpu(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<ScriptManagerPointer> managers;
        for (int i = 0; i < IDLE_SCRIPTS; ++i) {
            managers.push_back(newScriptManager(ScriptManager::NETWORKLESS_TEST_CONTEXT, QString(),
                                                QStringLiteral("idle%1.js").arg(i)));
            managers.back()->runInThread();
        }
        QEventLoop settle;
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();
        measureCpu(state, IDLE_MS);
        for (auto& manager : managers) {
            manager->stop(true);
        }
        for (auto& manager : managers) {
            manager->waitTillDoneRunning(true);
            manager->removeFromScriptEngines();
        }
        managers.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_Peer_PreciseTimerThreadsCpu(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<QThread*> threads;
        for (int i = 0; i < IDLE_SCRIPTS; ++i) {
            auto* thread = new QThread();
            auto* timer = new QTimer();
            timer->setTimerType(Qt::PreciseTimer);
            timer->setInterval(16);
            timer->moveToThread(thread);
            QObject::connect(thread, &QThread::started, timer, qOverload<>(&QTimer::start));
            QObject::connect(thread, &QThread::finished, timer, &QObject::deleteLater);
            thread->start();
            threads.push_back(thread);
        }
        QEventLoop settle;
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();
        measureCpu(state, IDLE_MS);
        for (QThread* thread : threads) {
            thread->quit();
            thread->wait();
            delete thread;
        }
    }
}

} // namespace

BENCHMARK(BM_Ours_MathCalls)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_QJSEngineMathCalls)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlMatrixInOurEngine)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_IdleScriptsCpu)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_PreciseTimerThreadsCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    DependencyManager::set<ScriptEngines>(ScriptManager::CLIENT_CONTEXT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DependencyManager::destroy<ScriptEngines>();
    return 0;
}
#include "MathObjectsBenchmark.moc"
