// A frame of 100 avatar graphs (a six-state machine of move blends over three clips under an
// overlay and a manipulator, 60 joints) beside the blend calls such a frame makes on plain arrays,
// with the heap allocations of a warm frame counted.

#include <benchmark/benchmark.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "AllocationCounter.h"
#include "AnimBenchmarkFixtures.h"
#include "AnimNodeLoader.h"
#include "AnimUtil.h"

namespace {
using namespace animbench;

constexpr int GRAPHS = 100;
// Per graph and frame: two clips, the move blend and the overlay each blend one pose per joint.
constexpr int BLENDS_PER_GRAPH = 4;

QJsonObject jsonNode(const QString& id, const QString& type, const QJsonObject& data, const QJsonArray& children = {}) {
    return QJsonObject{{"id", id}, {"type", type}, {"data", data}, {"children", children}};
}

QByteArray avatarGraph() {
    QJsonArray states, moveBlends;
    for (int s = 0; s < 6; ++s) {
        const QString id = QString("state%1").arg(s);
        QJsonArray clips;
        for (int c = 0; c < 3; ++c) {
            clips.append(jsonNode(QString("%1clip%2").arg(id).arg(c), "clip",
                                  QJsonObject{{"url", QString("anim%1_%2.fbx").arg(s).arg(c)},
                                              {"startFrame", 0},
                                              {"endFrame", 30},
                                              {"timeScale", 1},
                                              {"loopFlag", true}}));
        }
        moveBlends.append(jsonNode(id, "blendLinearMove",
                                   QJsonObject{{"alpha", 0},
                                               {"desiredSpeed", 1.4},
                                               {"characteristicSpeeds", QJsonArray{0.5, 1.5, 3.0}},
                                               {"alphaVar", "moveForwardAlpha"}},
                                   clips));
        states.append(
            QJsonObject{{"id", id},
                        {"interpTarget", 10},
                        {"interpDuration", 10},
                        {"transitions", QJsonArray{QJsonObject{{"var", QString("to%1").arg((s + 1) % 6)},
                                                               {"state", QString("state%1").arg((s + 1) % 6)}}}}});
    }
    const QJsonObject machine = jsonNode("mainStateMachine", "stateMachine",
                                         QJsonObject{{"currentState", "state0"}, {"states", states}}, moveBlends);
    const QJsonObject manipulator =
        jsonNode("head", "manipulator",
                 QJsonObject{{"alpha", 1},
                             {"joints", QJsonArray{QJsonObject{{"jointName", "Head"},
                                                               {"rotationType", "absolute"},
                                                               {"translationType", "underPose"},
                                                               {"rotationVar", "headRotation"},
                                                               {"translationVar", "headPosition"}}}}});
    const QJsonObject overlay = jsonNode("upper", "overlay", QJsonObject{{"boneSet", "upperBody"}, {"alpha", 1}},
                                         QJsonArray{manipulator, machine});
    return QJsonDocument(QJsonObject{{"version", "1.1"}, {"root", overlay}}).toJson();
}

struct Avatars {
    std::vector<AnimNode::Pointer> roots;
    std::vector<AnimContext> contexts;
    AnimVariantMap vars;

    Avatars() {
        AnimationSource::set(std::make_shared<LoadedAnimations>());
        const auto skeleton = std::make_shared<AnimSkeleton>(bodyModel());
        const QByteArray document = avatarGraph();
        for (int i = 0; i < GRAPHS; ++i) {
            roots.push_back(AnimNodeLoader::load(document, QUrl("file:///avatars/graph.json")));
            roots.back()->setSkeleton(skeleton);
        }
        contexts.resize(GRAPHS);
        vars.set("moveForwardSpeed", 1.0f);
        vars.set("headRotation", glm::angleAxis(0.3f, glm::vec3(0, 1, 0)));
        // Warm: every clip that plays is retargeted and every buffer sized.
        for (int frame = 0; frame < 3; ++frame) {
            step(false);
        }
    }
    // One frame of every avatar; a fresh context each, or the avatar's own kept one.
    void step(bool freshContext) {
        for (int i = 0; i < GRAPHS; ++i) {
            AnimVariantMap triggers;
            if (freshContext) {
                AnimContext context;
                benchmark::DoNotOptimize(roots[i]->evaluate(vars, context, 1.0f / 90.0f, triggers).data());
            } else {
                benchmark::DoNotOptimize(roots[i]->evaluate(vars, contexts[i], 1.0f / 90.0f, triggers).data());
            }
        }
    }
};

Avatars& avatars() {
    static Avatars instance;
    return instance;
}

void graphFrame(benchmark::State& state, bool freshContext) {
    Avatars& a = avatars();
    allocations = 0;
    countingAllocations = true;
    for (auto _ : state) {
        a.step(freshContext);
    }
    countingAllocations = false;
    state.counters["allocs_per_frame"] = (double)allocations.load() / (double)state.iterations();
    state.SetItemsProcessed(state.iterations() * GRAPHS);
}

void BM_GraphFrame_KeptContext(benchmark::State& state) {
    graphFrame(state, false);
}
BENCHMARK(BM_GraphFrame_KeptContext)->Unit(benchmark::kMicrosecond);

void BM_GraphFrame_FreshContext(benchmark::State& state) {
    graphFrame(state, true);
}
BENCHMARK(BM_GraphFrame_FreshContext)->Unit(benchmark::kMicrosecond);

// The floor: the same number of blends over plain pose arrays.
void BM_GraphFrame_BlendFloor(benchmark::State& state) {
    std::mt19937 engine(1);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<AnimPoseVec> inputs(2 * BLENDS_PER_GRAPH * GRAPHS, AnimPoseVec(JOINT_COUNT));
    for (AnimPoseVec& poses : inputs) {
        for (AnimPose& pose : poses) {
            pose = AnimPose(glm::normalize(glm::quat(u(engine), u(engine), u(engine), u(engine))),
                            glm::vec3(u(engine), u(engine), u(engine)));
        }
    }
    AnimPoseVec out(JOINT_COUNT);
    for (auto _ : state) {
        for (size_t i = 0; i < inputs.size(); i += 2) {
            blend(JOINT_COUNT, inputs[i].data(), inputs[i + 1].data(), 0.3f, out.data());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * GRAPHS);
}
BENCHMARK(BM_GraphFrame_BlendFloor)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
