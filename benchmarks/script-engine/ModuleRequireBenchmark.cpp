// require of a generated tree of 200 modules, cold (module and script caches emptied) and warm
// (each module required again from the cache), against node running the same tree.

#include <memory>

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStandardPaths>

#include <benchmark/benchmark.h>

#include "../shared/SettingsSandbox.h"
#include "ScriptBenchmarkHarness.h"
#include "ScriptFixtures.h"

using namespace zorb::bench;

namespace {

constexpr int MODULES = 200;
// The sum of every module's id: what both runtimes must compute from the whole tree.
constexpr int TREE_TOTAL = MODULES * (MODULES - 1) / 2;
constexpr int NODE_REPEATS = 200;

int depthOf(int index) {
    int depth = 0;
    while ((2 << depth) - 1 <= index) {
        ++depth;
    }
    return depth;
}
QString pathOf(int index) {
    return QStringLiteral("d%1/m%2.js").arg(depthOf(index)).arg(index);
}

// A binary tree of modules, one folder per level, each requiring its children relative to itself.
// The main scripts give both runtimes the same cold() and warm().
void writeTree(const zorb::test::ScriptTree& tree) {
    QStringList ids;
    for (int i = 0; i < MODULES; ++i) {
        QString code;
        QStringList children;
        for (int child : {2 * i + 1, 2 * i + 2}) {
            if (child < MODULES) {
                code += QStringLiteral("var c%1 = require('../%2');\n").arg(child).arg(pathOf(child));
                children << QStringLiteral("c%1.total()").arg(child);
            }
        }
        children << QString::number(i);
        code += QStringLiteral("module.exports = { id: %1, total: function () { return %2; } };\n")
                    .arg(i)
                    .arg(children.join(" + "));
        tree.write(pathOf(i), code.toUtf8());
        ids << "'./" + pathOf(i) + "'";
    }
    const QString shared = "var ids = [" + ids.join(", ") + "];\n" +
                           "function warm() { var t = 0; for (var i = 0; i < ids.length; ++i) { t += "
                           "require(ids[i]).id; } return t; }\n";
    tree.write("main.js", (shared + "function cold() { Script.resetModuleCache(true); return "
                                    "require('./d0/m0.js').total(); }\n")
                              .toUtf8());
    tree.write("node-main.js", (shared + QStringLiteral(R"(
const treeDir = __dirname + '/d';
function cold() {
    for (const key of Object.keys(require.cache)) { if (key.startsWith(treeDir)) { delete require.cache[key]; } }
    return require('./d0/m0.js').total();
}
function time(f, repeats) {
    let check = f();
    const start = process.hrtime.bigint();
    for (let r = 0; r < repeats; ++r) { check = f(); }
    return [Number(process.hrtime.bigint() - start) / repeats, check];
}
const repeats = Number(process.argv[2]);
const [coldNs, coldTotal] = time(cold, repeats);
const [warmNs, warmTotal] = time(warm, repeats * 10);
console.log(JSON.stringify({coldNs, coldTotal, warmNs, warmTotal}));
)"))
                                   .toUtf8());
}

std::unique_ptr<zorb::test::ScriptTree> tree;
std::unique_ptr<zorb::test::ScriptServices> services;
std::unique_ptr<RunningScript> script;

RunningScript& running() {
    if (!script) {
        const QByteArray main = [] {
            QFile file(tree->work() + "/main.js");
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        script = std::make_unique<RunningScript>(QString::fromUtf8(main), ScriptManager::CLIENT_CONTEXT,
                                                 tree->url("main.js").toString());
    }
    return *script;
}

void measureOurs(benchmark::State& state, const QString& call, const char* figure) {
    RunningScript& ours = running();
    QString result;
    ours.timedEvaluate(call, &result);
    if (result != QString::number(TREE_TOTAL)) {
        state.SkipWithError(qPrintable("unexpected result: " + result));
        return;
    }
    qint64 totalNs = 0;
    const qint64 before = residentBytes();
    for (auto _ : state) {
        const qint64 ns = ours.timedEvaluate(call);
        totalNs += ns;
        state.SetIterationTime(ns / 1e9);
    }
    recordFigure(figure, double(totalNs) / double(state.iterations()) / 1000.0);
    state.counters["modules"] = MODULES;
    // What each pass leaves behind in the process.
    state.counters["rss_growth_kib_per_pass"] = double(residentBytes() - before) / 1024.0 / state.iterations();
}

void BM_Ours_RequireTreeCold(benchmark::State& state) {
    measureOurs(state, QStringLiteral("cold()"), "require.cold.ours");
}

void BM_Ours_RequireTreeWarm(benchmark::State& state) {
    measureOurs(state, QStringLiteral("warm()"), "require.warm.ours");
}

// node runs the same tree with the same functions, timing itself; one run gives both figures.
void BM_Peer_NodeRequireTree(benchmark::State& state) {
    const QString node = QStandardPaths::findExecutable("node");
    if (node.isEmpty()) {
        state.SkipWithError("node is not installed: no peer for require");
        return;
    }
    QJsonObject seen;
    for (auto _ : state) {
        seen = QJsonDocument::fromJson(runPeer(node, {tree->work() + "/node-main.js", QString::number(NODE_REPEATS)}))
                   .object();
        state.SetIterationTime(seen.value("coldNs").toDouble() / 1e9);
    }
    if (seen.value("coldTotal").toInt() != TREE_TOTAL || seen.value("warmTotal").toInt() != TREE_TOTAL) {
        state.SkipWithError("node failed or computed another total");
        return;
    }
    const double coldUs = seen.value("coldNs").toDouble() / 1000.0;
    const double warmUs = seen.value("warmNs").toDouble() / 1000.0;
    recordFigure("require.cold.node", coldUs);
    recordFigure("require.warm.node", warmUs);
    state.counters["cold_us"] = coldUs;
    state.counters["warm_us"] = warmUs;
}

} // namespace

BENCHMARK(BM_Ours_RequireTreeCold)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_RequireTreeWarm)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_NodeRequireTree)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    useTemporaryDataFolder();
    zorb::test::SettingsSandbox::setApplicationNames();
    zorb::test::SettingsSandbox settings;
    settings.begin();
    settings.startStore();
    tree = std::make_unique<zorb::test::ScriptTree>();
    services = std::make_unique<zorb::test::ScriptServices>(*tree);
    writeTree(*tree);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    script.reset();
    DependencyManager::get<ScriptEngines>()->shutdownScripting();
    services.reset();
    settings.end();
    printRatios({{"require, 200 modules, cold (us)", "require.cold.ours", "require.cold.node", 0},
                 {"require, 200 modules, warm (us)", "require.warm.ours", "require.warm.node", 2.0}});
    return 0;
}
