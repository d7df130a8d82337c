// 1,000 embedded entity scripts taken to RUNNING in one entity host (time and memory each), beside
// the same constructors evaluated and called in a bare engine; and a method call with a pointer
// event through the host against a direct call of the same function in the same engine (floor).

#include <atomic>
#include <memory>

#include <glm/glm.hpp>

#include <benchmark/benchmark.h>

#include <PointerEvent.h>
#include <ScriptValueUtils.h>

#include "../shared/SettingsSandbox.h"
#include "ScriptBenchmarkHarness.h"
#include "ScriptFixtures.h"

using namespace zorb::bench;

namespace {

constexpr int SCRIPTS = 1000;
constexpr int CALLS = 10000;

// Each text differs, so that no script is compiled only once for all.
QString entityScript(int index) {
    return QStringLiteral("(function () { var presses = 0; /* entity %1 */ return {"
                          " preload: function (id) { this.id = id; },"
                          " clickDownOnEntity: function (id, event) {"
                          "   if (event.button === 'Primary' && event.pos2D.x >= 0) { lastPresses = ++presses; } },"
                          " presses: function () { return presses; } }; })")
        .arg(index);
}

PointerEvent pressEvent() {
    return PointerEvent(PointerEvent::Press, 1, glm::vec2(10.0f, 20.0f), glm::vec3(1.0f, 2.0f, 3.0f),
                        glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 0.0f, -1.0f), PointerEvent::PrimaryButton,
                        PointerEvent::PrimaryButton);
}

void BM_Ours_EmbeddedEntityScriptsToRunning(benchmark::State& state) {
    qint64 totalNs = 0;
    for (auto _ : state) {
        RunningScript host(QString(), ScriptManager::ENTITY_CLIENT_CONTEXT, QStringLiteral("about:Entities 1"));
        std::atomic<int> preloaded{0};
        QObject::connect(
            host.manager.get(), &ScriptManager::entityScriptPreloadFinished, host.manager.get(),
            [&preloaded](const QUuid&) { ++preloaded; }, Qt::DirectConnection);
        QVector<QUuid> ids;
        for (int i = 0; i < SCRIPTS; ++i) {
            ids << QUuid::createUuid();
        }
        const qint64 before = residentBytes();
        QElapsedTimer elapsed;
        elapsed.start();
        for (int i = 0; i < SCRIPTS; ++i) {
            host.manager->loadEntityScript(ids[i], entityScript(i), false);
        }
        waitFor([&] { return preloaded.load() >= SCRIPTS; });
        const qint64 ns = elapsed.nsecsElapsed();
        state.SetIterationTime(ns / 1e9);
        const qint64 after = residentBytes();
        int running = 0;
        for (const QUuid& id : ids) {
            running += host.manager->isEntityScriptRunning(id) ? 1 : 0;
        }
        if (running != SCRIPTS) {
            state.SkipWithError(qPrintable(QString("%1 of %2 scripts running").arg(running).arg(SCRIPTS)));
            return;
        }
        totalNs += ns;
        state.counters["kib_per_script"] = double(after - before) / 1024.0 / SCRIPTS;
    }
    recordFigure("entities.load.ours", double(totalNs) / state.iterations() / 1000.0 / SCRIPTS);
}

// The floor of a load: the same texts evaluated and constructed, preload called, in a bare host.
void BM_Floor_EvaluateAndConstruct(benchmark::State& state) {
    qint64 totalNs = 0;
    for (auto _ : state) {
        RunningScript host(QString(), ScriptManager::ENTITY_CLIENT_CONTEXT, QStringLiteral("about:Entities 2"));
        const qint64 before = residentBytes();
        qint64 ns = 0;
        int constructed = 0;
        host.onScriptThread([&] {
            ScriptEngine* engine = host.manager->engine().get();
            QElapsedTimer elapsed;
            elapsed.start();
            QVector<ScriptValue> objects;
            for (int i = 0; i < SCRIPTS; ++i) {
                const ScriptValue constructor = engine->evaluate(entityScript(i), "about:EmbeddedEntityScript");
                ScriptValue object = constructor.construct();
                object.property("preload").call(object, {quuidToScriptValue(engine, QUuid::createUuid())});
                constructed += object.isObject() ? 1 : 0;
                objects << object;
            }
            ns = elapsed.nsecsElapsed();
        });
        state.SetIterationTime(ns / 1e9);
        if (constructed != SCRIPTS) {
            state.SkipWithError("the floor constructed fewer objects");
            return;
        }
        totalNs += ns;
        state.counters["kib_per_script"] = double(residentBytes() - before) / 1024.0 / SCRIPTS;
    }
    recordFigure("entities.load.floor", double(totalNs) / state.iterations() / 1000.0 / SCRIPTS);
}

// One entity running in a host, for the call benchmarks.
struct OneEntity {
    RunningScript host{QString(), ScriptManager::ENTITY_CLIENT_CONTEXT, QStringLiteral("about:Entities 3")};
    QUuid id = QUuid::createUuid();
    bool ready = false;
    OneEntity() {
        host.manager->loadEntityScript(id, entityScript(0), false);
        ready = waitFor([this] { return host.manager->isEntityScriptRunning(id); }, 30000);
    }
    // What the entity's own counter says, read on the script thread.
    int presses() {
        QString result;
        host.onScriptThread([&] {
            result =
                host.manager->evaluate("typeof lastPresses === 'number' ? lastPresses : -1", "about:probe").toString();
        });
        return result.toInt();
    }
};

void BM_Ours_CallEntityMethodWithPointerEvent(benchmark::State& state) {
    OneEntity entity;
    if (!entity.ready) {
        state.SkipWithError("the entity script never ran");
        return;
    }
    const PointerEvent event = pressEvent();
    qint64 totalNs = 0;
    for (auto _ : state) {
        qint64 ns = 0;
        entity.host.onScriptThread([&] {
            QElapsedTimer elapsed;
            elapsed.start();
            for (int i = 0; i < CALLS; ++i) {
                entity.host.manager->callEntityScriptMethod(entity.id, QStringLiteral("clickDownOnEntity"), event);
            }
            ns = elapsed.nsecsElapsed();
        });
        totalNs += ns;
        state.SetIterationTime(ns / 1e9);
    }
    if (entity.presses() != state.iterations() * CALLS) {
        state.SkipWithError("the entity did not see every event");
        return;
    }
    state.SetItemsProcessed(state.iterations() * CALLS);
    recordFigure("entities.call.ours", double(totalNs) / state.iterations() / CALLS / 1000.0);
}

// The same calls posted from the main thread, as the entity renderer makes them.
void BM_Ours_CallEntityMethodFromMainThread(benchmark::State& state) {
    OneEntity entity;
    if (!entity.ready) {
        state.SkipWithError("the entity script never ran");
        return;
    }
    const PointerEvent event = pressEvent();
    for (auto _ : state) {
        for (int i = 0; i < CALLS; ++i) {
            entity.host.manager->callEntityScriptMethod(entity.id, QStringLiteral("clickDownOnEntity"), event);
        }
        // Queued work runs in order: when this returns, every call has been made.
        entity.host.onScriptThread([] {});
    }
    state.SetItemsProcessed(state.iterations() * CALLS);
}

// The floor: the same function of an object built from the same text, called directly with the
// same converted arguments.
void BM_Floor_DirectCallWithPointerEvent(benchmark::State& state) {
    OneEntity entity;
    if (!entity.ready) {
        state.SkipWithError("the entity script never ran");
        return;
    }
    const PointerEvent event = pressEvent();
    qint64 totalNs = 0;
    int presses = 0;
    for (auto _ : state) {
        qint64 ns = 0;
        entity.host.onScriptThread([&] {
            ScriptEngine* engine = entity.host.manager->engine().get();
            ScriptValue object = engine->evaluate(entityScript(0), "about:EmbeddedEntityScript").construct();
            const ScriptValue method = object.property("clickDownOnEntity");
            QElapsedTimer elapsed;
            elapsed.start();
            for (int i = 0; i < CALLS; ++i) {
                method.call(object,
                            {quuidToScriptValue(engine, entity.id), PointerEvent::toScriptValue(engine, event)});
            }
            ns = elapsed.nsecsElapsed();
            presses = object.property("presses").call(object).toInt32();
        });
        totalNs += ns;
        state.SetIterationTime(ns / 1e9);
    }
    if (presses != CALLS) {
        state.SkipWithError("the direct call did not see the event");
        return;
    }
    state.SetItemsProcessed(state.iterations() * CALLS);
    recordFigure("entities.call.floor", double(totalNs) / state.iterations() / CALLS / 1000.0);
}

} // namespace

BENCHMARK(BM_Ours_EmbeddedEntityScriptsToRunning)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_EvaluateAndConstruct)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_CallEntityMethodWithPointerEvent)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_CallEntityMethodFromMainThread)->UseRealTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_DirectCallWithPointerEvent)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    useTemporaryDataFolder();
    zorb::test::SettingsSandbox::setApplicationNames();
    zorb::test::SettingsSandbox settings;
    settings.begin();
    settings.startStore();
    auto tree = std::make_unique<zorb::test::ScriptTree>();
    auto services = std::make_unique<zorb::test::ScriptServices>(*tree);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    DependencyManager::get<ScriptEngines>()->shutdownScripting();
    services.reset();
    settings.end();
    printRatios({{"1,000 embedded entity scripts, each (us)", "entities.load.ours", "entities.load.floor", 0},
                 {"entity method call, pointer event (us)", "entities.call.ours", "entities.call.floor", 3.0}});
    return 0;
}
