// The V8 engine against QJSEngine on the same QObject, with a raw V8 callback as the floor.

#include <fstream>
#include <string>

#include <QtCore/QCoreApplication>
#include <QtGui/QVector3D>
#include <QtQml/QJSEngine>

#include <benchmark/benchmark.h>

#include <libplatform/libplatform.h>
#include <v8.h>

#include <RegisteredMetaTypes.h>
#include <ScriptEngine.h>
#include <ScriptValueUtils.h>
#include <v8/ScriptEngineV8.h>

class BenchObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count WRITE setCount)
public:
    int count() const { return _count; }
    void setCount(int count) { _count = count; }
    Q_INVOKABLE glm::vec3 scale(const glm::vec3& v) { return v * 2.0f; }
    Q_INVOKABLE QVector3D scaleQ(const QVector3D& v) { return v * 2.0f; }
    Q_INVOKABLE QVector3D makeQ() { return QVector3D(1, 2, 3); }
    Q_INVOKABLE int add(int a, int b) { return a + b; }
    void fire(int value) { Q_EMIT fired(value); }
Q_SIGNALS:
    void fired(int value);

private:
    int _count{0};
};

namespace {

constexpr int LOOP = 1000;

struct Ours {
    ScriptEnginePointer engine = newScriptEngine();
    BenchObject object;
    Ours() {
        registerScriptMetaTypes(engine.get());
        engine->globalObject().setProperty("obj", engine->newQObject(&object));
    }
    ScriptValue function(const QString& body) { return engine->evaluate("(function() {" + body + "})"); }
};

struct Peer {
    QJSEngine engine;
    BenchObject object;
    Peer() { engine.globalObject().setProperty("obj", engine.newQObject(&object)); }
    QJSValue function(const QString& body) { return engine.evaluate("(function() {" + body + "})"); }
};

const QString vec3Loop =
    QStringLiteral("var v = {x: 1, y: 2, z: 3}; for (var i = 0; i < 1000; i++) { v = obj.scale(v); v.x = 1; }");
const QString qvec3Loop = QStringLiteral("var v = obj.makeQ(); for (var i = 0; i < 1000; i++) { v = obj.scaleQ(v); }");
const QString propertyLoop = QStringLiteral("for (var i = 0; i < 1000; i++) { obj.count = obj.count + 1; }");
const QString slotLoop = QStringLiteral("for (var i = 0; i < 1000; i++) { obj.add(i, 1); }");

void BM_Ours_SlotVec3(benchmark::State& state) {
    Ours ours;
    ScriptValue f = ours.function(vec3Loop);
    for (auto _ : state) {
        f.call();
    }
    state.SetItemsProcessed(state.iterations() * LOOP);
}
void BM_Peer_SlotQVector3D(benchmark::State& state) {
    Peer peer;
    QJSValue f = peer.function(qvec3Loop);
    for (auto _ : state) {
        f.call();
    }
    state.SetItemsProcessed(state.iterations() * LOOP);
}
void BM_Ours_PropertyReadWrite(benchmark::State& state) {
    Ours ours;
    ScriptValue f = ours.function(propertyLoop);
    for (auto _ : state) {
        f.call();
    }
    state.SetItemsProcessed(state.iterations() * LOOP);
}
void BM_Peer_PropertyReadWrite(benchmark::State& state) {
    Peer peer;
    QJSValue f = peer.function(propertyLoop);
    for (auto _ : state) {
        f.call();
    }
    state.SetItemsProcessed(state.iterations() * LOOP);
}
void BM_Ours_SlotIntCall(benchmark::State& state) {
    Ours ours;
    ScriptValue f = ours.function(slotLoop);
    for (auto _ : state) {
        f.call();
    }
    state.SetItemsProcessed(state.iterations() * LOOP);
}
void BM_Peer_SlotIntCall(benchmark::State& state) {
    Peer peer;
    QJSValue f = peer.function(slotLoop);
    for (auto _ : state) {
        f.call();
    }
    state.SetItemsProcessed(state.iterations() * LOOP);
}

ScriptValue nativeAdd(ScriptContext* context, ScriptEngine* engine) {
    return engine->newValue(context->argument(0).toInt32() + context->argument(1).toInt32());
}
void BM_Ours_NativeFunctionCall(benchmark::State& state) {
    Ours ours;
    ours.engine->registerFunction("add", nativeAdd, 2);
    ScriptValue f = ours.function(QStringLiteral("for (var i = 0; i < 1000; i++) { add(i, 1); }"));
    for (auto _ : state) {
        f.call();
    }
    state.SetItemsProcessed(state.iterations() * LOOP);
}

// The floor: a bare FunctionTemplate callback in an isolate of its own.
void BM_Floor_RawV8Callback(benchmark::State& state) {
    newScriptEngine(); // makes sure V8 is initialised
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = v8::ArrayBuffer::Allocator::NewDefaultAllocator();
    v8::Isolate* isolate = v8::Isolate::New(params);
    {
        v8::Locker locker(isolate);
        v8::Isolate::Scope isolateScope(isolate);
        v8::HandleScope handleScope(isolate);
        v8::Local<v8::Context> context = v8::Context::New(isolate);
        v8::Context::Scope contextScope(context);
        auto add = [](const v8::FunctionCallbackInfo<v8::Value>& info) {
            v8::Local<v8::Context> ctx = info.GetIsolate()->GetCurrentContext();
            info.GetReturnValue().Set(info[0]->Int32Value(ctx).FromJust() + info[1]->Int32Value(ctx).FromJust());
        };
        context->Global()
            ->Set(context, v8String(isolate, "add"),
                  v8::FunctionTemplate::New(isolate, add)->GetFunction(context).ToLocalChecked())
            .Check();
        v8::Local<v8::Value> fn =
            v8::Script::Compile(context,
                                v8String(isolate, "(function() { for (var i = 0; i < 1000; i++) { add(i, 1); } })"))
                .ToLocalChecked()
                ->Run(context)
                .ToLocalChecked();
        for (auto _ : state) {
            v8::HandleScope loopScope(isolate);
            (void)fn.As<v8::Function>()->Call(context, context->Global(), 0, nullptr);
        }
    }
    isolate->Dispose();
    delete params.array_buffer_allocator;
    state.SetItemsProcessed(state.iterations() * LOOP);
}

void BM_Ours_Signal(benchmark::State& state) {
    Ours ours;
    for (int i = 0; i < state.range(0); ++i) {
        ours.engine->evaluate(QStringLiteral("var n = 0; obj.fired.connect(function(v) { n += v; });"));
    }
    for (auto _ : state) {
        ours.object.fire(1);
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_Peer_Signal(benchmark::State& state) {
    Peer peer;
    for (int i = 0; i < state.range(0); ++i) {
        peer.engine.evaluate(QStringLiteral("var n = 0; obj.fired.connect(function(v) { n += v; });"));
    }
    for (auto _ : state) {
        peer.object.fire(1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Ours_WrapChurn(benchmark::State& state) {
    Ours ours;
    for (auto _ : state) {
        auto* object = new BenchObject();
        benchmark::DoNotOptimize(ours.engine->newQObject(object, ScriptEngine::QtOwnership));
        delete object;
    }
    static_cast<ScriptEngineV8*>(ours.engine.get())->getIsolate()->LowMemoryNotification();
    state.SetItemsProcessed(state.iterations());
}
void BM_Peer_WrapChurn(benchmark::State& state) {
    Peer peer;
    for (auto _ : state) {
        auto* object = new BenchObject();
        benchmark::DoNotOptimize(peer.engine.newQObject(object));
        delete object;
    }
    peer.engine.collectGarbage();
    state.SetItemsProcessed(state.iterations());
}

QVariant conversionInput(int kind) {
    switch (kind) {
    case 0:
        return QVariant(3.25);
    case 1:
        return QVariant(QStringLiteral("a moderately long string of text"));
    case 2: {
        QVariantList list;
        for (int i = 0; i < 1000; ++i) {
            list.append(double(i));
        }
        return list;
    }
    default: {
        QVariantMap map;
        for (int i = 0; i < 1000; ++i) {
            map.insert(QString("key%1").arg(i), double(i));
        }
        return map;
    }
    }
}

void BM_Ours_Convert(benchmark::State& state) {
    Ours ours;
    const QVariant input = conversionInput(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ours.engine->newVariant(input).toVariant());
    }
}
void BM_Peer_Convert(benchmark::State& state) {
    Peer peer;
    const QVariant input = conversionInput(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(peer.engine.toScriptValue(input).toVariant());
    }
}

const char* nbody = R"(
(function() {
  var bodies = [];
  for (var i = 0; i < 5; i++) bodies.push({x: i, y: i * 0.5, z: -i, vx: 0, vy: 0, vz: 0, m: 1 + i});
  for (var step = 0; step < 20000; step++) {
    for (var a = 0; a < 5; a++) {
      var A = bodies[a];
      for (var b = a + 1; b < 5; b++) {
        var B = bodies[b];
        var dx = A.x - B.x, dy = A.y - B.y, dz = A.z - B.z;
        var d2 = dx * dx + dy * dy + dz * dz + 0.01;
        var mag = 0.001 / (d2 * Math.sqrt(d2));
        A.vx -= dx * B.m * mag; A.vy -= dy * B.m * mag; A.vz -= dz * B.m * mag;
        B.vx += dx * A.m * mag; B.vy += dy * A.m * mag; B.vz += dz * A.m * mag;
      }
    }
    for (var k = 0; k < 5; k++) { var o = bodies[k]; o.x += 0.01 * o.vx; o.y += 0.01 * o.vy; o.z += 0.01 * o.vz; }
  }
  return bodies[0].x;
})
)";

void BM_Ours_NBody(benchmark::State& state) {
    Ours ours;
    ScriptValue f = ours.engine->evaluate(QString::fromLatin1(nbody));
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.call().toNumber());
    }
}
void BM_Peer_NBody(benchmark::State& state) {
    Peer peer;
    QJSValue f = peer.engine.evaluate(QString::fromLatin1(nbody));
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.call().toNumber());
    }
}

void BM_Ours_CreateToFirstEvaluation(benchmark::State& state) {
    for (auto _ : state) {
        ScriptEnginePointer engine = newScriptEngine();
        benchmark::DoNotOptimize(engine->evaluate(QStringLiteral("1 + 1")).toInt32());
    }
}
void BM_Peer_CreateToFirstEvaluation(benchmark::State& state) {
    for (auto _ : state) {
        QJSEngine engine;
        benchmark::DoNotOptimize(engine.evaluate(QStringLiteral("1 + 1")).toInt());
    }
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

// Resident memory after 1000 create/destroy cycles, against after the first 100.
void BM_Ours_EngineMemoryOver1000Cycles(benchmark::State& state) {
    for (auto _ : state) {
        long after100 = 0;
        for (int i = 0; i < 1000; ++i) {
            ScriptEnginePointer engine = newScriptEngine();
            engine->evaluate(QStringLiteral("var a = []; for (var i = 0; i < 1000; i++) a.push({i: i});"));
            if (i == 99) {
                after100 = residentKilobytes();
            }
        }
        state.counters["rss_kb_after_100"] = double(after100);
        state.counters["rss_kb_after_1000"] = double(residentKilobytes());
    }
}

} // namespace

BENCHMARK(BM_Ours_SlotVec3);
BENCHMARK(BM_Peer_SlotQVector3D);
BENCHMARK(BM_Ours_PropertyReadWrite);
BENCHMARK(BM_Peer_PropertyReadWrite);
BENCHMARK(BM_Ours_SlotIntCall);
BENCHMARK(BM_Peer_SlotIntCall);
BENCHMARK(BM_Ours_NativeFunctionCall);
BENCHMARK(BM_Floor_RawV8Callback);
BENCHMARK(BM_Ours_Signal)->Arg(1)->Arg(10);
BENCHMARK(BM_Peer_Signal)->Arg(1)->Arg(10);
BENCHMARK(BM_Ours_WrapChurn);
BENCHMARK(BM_Peer_WrapChurn);
BENCHMARK(BM_Ours_Convert)->DenseRange(0, 3);
BENCHMARK(BM_Peer_Convert)->DenseRange(0, 3);
BENCHMARK(BM_Ours_NBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer_NBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_CreateToFirstEvaluation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_CreateToFirstEvaluation)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_EngineMemoryOver1000Cycles)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

#include "ScriptEngineBenchmark.moc"
