// Loading a 2,000-node graph beside parsing the same bytes into a JSON document, the floor.

#include <benchmark/benchmark.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "AnimNodeLoader.h"

namespace {
// A blend of eight blends of 249 clips over 50 animations: 2,000 nodes.
QByteArray bigGraph() {
    QJsonArray groups;
    for (int g = 0; g < 8; ++g) {
        QJsonArray clips;
        for (int c = 0; c < 249; ++c) {
            clips.append(QJsonObject{{"id", QString("clip%1_%2").arg(g).arg(c)},
                                     {"type", "clip"},
                                     {"data", QJsonObject{{"url", QString("anims/a%1.fbx").arg((g * 249 + c) % 50)},
                                                          {"startFrame", 0},
                                                          {"endFrame", 30},
                                                          {"timeScale", 1},
                                                          {"loopFlag", true},
                                                          {"timeScaleVar", "speed"}}},
                                     {"children", QJsonArray()}});
        }
        groups.append(QJsonObject{{"id", QString("group%1").arg(g)},
                                  {"type", "blendLinear"},
                                  {"data", QJsonObject{{"alpha", 0.5}, {"alphaVar", "mix"}}},
                                  {"children", clips}});
    }
    const QJsonObject root{
        {"id", "root"}, {"type", "blendLinear"}, {"data", QJsonObject{{"alpha", 0}}}, {"children", groups}};
    return QJsonDocument(QJsonObject{{"version", "1.1"}, {"root", root}}).toJson();
}

const QByteArray& document() {
    static const QByteArray bytes = bigGraph();
    return bytes;
}

void BM_LoadGraph(benchmark::State& state) {
    for (auto _ : state) {
        AnimNode::Pointer root = AnimNodeLoader::load(document(), QUrl("file:///avatars/graph.json"));
        if (!root) {
            state.SkipWithError("the graph did not load");
            break;
        }
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(state.iterations() * document().size());
}
BENCHMARK(BM_LoadGraph)->Unit(benchmark::kMillisecond);

void BM_LoadGraph_JsonFloor(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(QJsonDocument::fromJson(document()).object().size());
    }
    state.SetBytesProcessed(state.iterations() * document().size());
}
BENCHMARK(BM_LoadGraph_JsonFloor)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
