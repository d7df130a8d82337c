#include <deque>

#include "AnimRandomSwitch.h"
#include "AnimStateMachine.h"
#include "AnimTestFixtures.h"
#include "TestHome.h"

using namespace animtest;
using InterpType = AnimStateMachine::InterpType;

namespace {
const float DT = 1.0f / 30.0f;
// A duration of 8 frames moves alpha by exactly 0.125 per evaluation at 30 evaluations a second.
const float DURATION = 8.0f;

struct Machine {
    std::shared_ptr<AnimStateMachine> node = std::make_shared<AnimStateMachine>("sm");
    std::shared_ptr<FixedPoseNode> idle = fixed("idle", 0.0f);
    std::shared_ptr<FixedPoseNode> walk = fixed("walk", 1.0f);
    std::shared_ptr<FixedPoseNode> run = fixed("run", 2.0f);
    AnimStateMachine::State::Pointer idleState, walkState, runState;

    explicit Machine(InterpType type = InterpType::SnapshotPrev, EasingType easing = EasingType::Linear,
                     float duration = DURATION) {
        node->addChild(idle);
        node->addChild(walk);
        node->addChild(run);
        idleState = std::make_shared<AnimStateMachine::State>("idle", 0, 3.0f, duration, type, easing);
        walkState = std::make_shared<AnimStateMachine::State>("walk", 1, 3.0f, duration, type, easing);
        runState = std::make_shared<AnimStateMachine::State>("run", 2, 3.0f, duration, type, easing);
        idleState->addTransition("", walkState); // an empty name is skipped
        idleState->addTransition("go", walkState);
        idleState->addTransition("sprint", runState);
        walkState->addTransition("sprint", runState);
        walkState->addTransition("stop", idleState);
        runState->addTransition("stop", idleState);
        for (auto& state : {idleState, walkState, runState}) {
            node->addState(state);
        }
        node->setCurrentState(idleState);
    }

    float step(const AnimVariantMap& vars = AnimVariantMap(), float dt = DT, AnimContext* context = nullptr) {
        AnimContext local;
        AnimVariantMap triggers;
        const AnimPoseVec& poses = node->evaluate(vars, context ? *context : local, dt, triggers);
        return poses.empty() ? -1.0f : poses[0].trans().x;
    }
};

AnimVariantMap with(const char* name) {
    AnimVariantMap vars;
    vars.set(name, true);
    return vars;
}
} // namespace

class AnimStateMachineTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void crossFadeTraces_data() {
        QTest::addColumn<int>("interpType");
        QTest::addColumn<int>("easing");
        QTest::addColumn<float>("childFrame");
        QTest::addColumn<int>("idleRuns");
        QTest::addColumn<int>("walkRuns");
        // Runs of each child during the seven blended evaluations and the switch.
        QTest::newRow("snapshotPrev") << (int)InterpType::SnapshotPrev << (int)EasingType::Linear << 3.0f - DURATION
                                      << 0 << 7;
        QTest::newRow("snapshotBoth") << (int)InterpType::SnapshotBoth << (int)EasingType::Linear << 3.0f << 0 << 1;
        QTest::newRow("evaluateBoth") << (int)InterpType::EvaluateBoth << (int)EasingType::Linear << 3.0f - DURATION
                                      << 7 << 7;
        QTest::newRow("snapshotPrev easeInQuad")
            << (int)InterpType::SnapshotPrev << (int)EasingType::EaseInQuad << 3.0f - DURATION << 0 << 7;
    }
    void crossFadeTraces() {
        QFETCH(int, interpType);
        QFETCH(int, easing);
        QFETCH(float, childFrame);
        QFETCH(int, idleRuns);
        QFETCH(int, walkRuns);
        Machine m((InterpType)interpType, (EasingType)easing);
        QCOMPARE(m.step(), 0.0f);
        m.idle->evaluations = 0;
        for (int i = 1; i <= 8; ++i) {
            const float x = m.step(with("go"));
            const float alpha = i * 0.125f;
            const float expected = i < 8 ? ease(alpha, easing) : 1.0f;
            QVERIFY2(close(x, expected, 1e-6f), qPrintable(QString("step %1: %2 vs %3").arg(i).arg(x).arg(expected)));
            if (i == 7) {
                QCOMPARE(m.idle->evaluations, idleRuns);
                QCOMPARE(m.walk->evaluations, walkRuns);
            }
        }
        QVERIFY(!m.node->isDuringInterp());
        QCOMPARE(m.node->getCurrentStateID(), QString("walk"));
        QCOMPARE(m.walk->frame, childFrame);
        QCOMPARE(m.walk->activations, 1);
        QCOMPARE(m.idle->deactivations, 1);
    }

    void transitions_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first written wins") << "both"
                                            << "walk";
        QTest::newRow("trigger without a variable") << "trigger"
                                                    << "walk";
        QTest::newRow("int other than 0") << "int"
                                          << "walk";
        QTest::newRow("float never") << "float"
                                     << "idle";
        QTest::newRow("false") << "false"
                               << "idle";
    }
    void transitions() {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        Machine m;
        AnimVariantMap vars;
        if (kind == "both") {
            vars.set("sprint", true);
            vars.set("go", true);
        } else if (kind == "trigger") {
            vars.addTrigger("go");
        } else if (kind == "int") {
            vars.set("go", -4);
        } else if (kind == "float") {
            vars.set("go", 1.0f);
        } else {
            vars.set("go", false);
        }
        m.step(vars);
        QCOMPARE(m.node->getCurrentStateID(), expected);
    }

    void tinyDurationEndsAtTheNextStep() {
        Machine m(InterpType::SnapshotPrev, EasingType::Linear, 0.0f);
        m.step();
        m.step(with("go"), 0.0f);
        QVERIFY(m.node->isDuringInterp());
        QCOMPARE(m.step(AnimVariantMap(), 1e-4f), 1.0f);
        QVERIFY(!m.node->isDuringInterp());
    }

    void switchOnTheFirstEvaluation() {
        Machine m;
        QCOMPARE(m.step(with("go")), -1.0f); // nothing to blend from: empty until the fade ends
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(m.step(), -1.0f);
        }
        QCOMPARE(m.step(), 1.0f);
    }

    void switchDuringEvaluateBothRunsAsSnapshotPrev() {
        Machine m(InterpType::EvaluateBoth);
        m.step();
        m.step(with("go"));
        QCOMPARE(m.node->getCurrentInterpType(), InterpType::EvaluateBoth);
        const float blended = m.step();
        m.step(with("sprint"));
        QCOMPARE(m.node->getCurrentInterpType(), InterpType::SnapshotPrev);
        QCOMPARE(m.node->getCurrentStateID(), QString("run"));
        // The new fade starts from the blended output of that moment.
        QVERIFY(blended > 0.0f && blended < 1.0f);
        const float x = m.step();
        QVERIFY(x > blended && x < 2.0f);
    }

    void unknownInterpTypeKeepsThePoses() {
        Machine m;
        m.walkState->setInterpTypeVar("type");
        m.step();
        AnimVariantMap vars = with("go");
        vars.set("type", 7);
        QCOMPARE(m.step(vars), 0.0f);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(m.step(), 0.0f);
        }
        QCOMPARE(m.step(), 1.0f);
    }

    void durationVariable() {
        Machine m;
        m.walkState->setInterpDurationVar("frames");
        m.step();
        AnimVariantMap vars = with("go");
        vars.set("frames", 2); // an int, converted
        m.step(vars);
        QCOMPARE(m.node->getInterpAlpha(), 0.5f); // 2 frames: half the fade per 1/30 s
        QCOMPARE(m.step(), 1.0f);
    }

    void debugRecords() {
        Machine m(InterpType::SnapshotBoth);
        m.step();
        m.step(with("go"), 0.0f);
        AnimContext context;
        m.step(AnimVariantMap(), 2.0f / 30.0f, &context); // raw alpha 0.25
        QVERIFY(close(context.getDebugAlpha("walk"), 0.25f, 1e-6f));
        QVERIFY(close(context.getDebugAlpha("(idle)"), 0.75f, 1e-6f));
        QCOMPARE(context.getStateMachineInfoMap().at("sm"), QString("sm: idle -> walk (0.25)"));
        AnimContext after;
        for (int i = 0; i < 8; ++i) {
            m.step(AnimVariantMap(), DT, &after);
        }
        QCOMPARE(after.getStateMachineInfoMap().at("sm"), QString("sm: walk"));
    }

    void withoutACurrentState() {
        AnimStateMachine node("empty");
        AnimVariantMap triggers;
        QVERIFY(node.evaluate({}, {}, DT, triggers).empty());
        QCOMPARE(node.getCurrentStateID(), QString());
    }

    void randomChoice_data() {
        QTest::addColumn<float>("r");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0 picks none") << 0.0f << "a";
        QTest::newRow("0.1 picks the current: no switch") << 0.1f << "a";
        QTest::newRow("0.25 picks none") << 0.25f << "a";
        QTest::newRow("0.2501 picks b") << 0.2501f << "b";
        QTest::newRow("0.9999 picks b") << 0.9999f << "b";
    }
    void randomChoice() {
        QFETCH(float, r);
        QFETCH(QString, expected);
        RandomFixture f;
        f.draws.push_back(r);
        f.step(with("sw"));
        QCOMPARE(f.node->getCurrentStateID(), expected);
        QCOMPARE(f.node->isDuringInterp(), expected == "b");
        // b was played last, so the next request can only draw a, whatever r.
        if (expected == "b") {
            f.draws.push_back(0.9f);
            f.step(with("sw"));
            QCOMPARE(f.node->getCurrentStateID(), QString("a"));
            QCOMPARE(f.node->getLastPlayedState(), QString("a"));
        }
    }

    void randomRequestFromAStateWithoutPriority() {
        RandomFixture f;
        f.draws = {0.5f};
        f.step(with("toC")); // a transition into c, whose priority is 0
        QCOMPARE(f.node->getCurrentStateID(), QString("c"));
        f.draws = {0.5f};
        f.step(with("sw"));
        QCOMPARE(f.node->getCurrentStateID(), QString("c"));
        // ...but activation always switches, without a fade.
        f.node->setActive(true);
        f.draws = {0.1f};
        f.step();
        QCOMPARE(f.node->getCurrentStateID(), QString("a"));
        QCOMPARE(f.a->frame, 0.0f); // set to its interpTarget
    }

    void activationReentersWithoutAFade() {
        RandomFixture f;
        f.node->setActive(true);
        f.draws = {0.0f}; // picks none: the current state is entered again
        f.step();
        QCOMPARE(f.node->getCurrentStateID(), QString("a"));
        QCOMPARE(f.node->getLastPlayedState(), QString("a"));
        QVERIFY(!f.node->isDuringInterp());
        QCOMPARE(f.a->frame, 0.0f);
    }

    void onlyTheCurrentStateLeftStopsTheFade() {
        RandomFixture f(-1.0f, -1.0f, false, InterpType::SnapshotPrev, {0, 3, 0});
        f.step(with("toB"));
        QCOMPARE(f.node->getLastPlayedState(), QString("b"));
        QVERIFY(f.node->isDuringInterp());
        f.draws = {0.5f}; // b, the only state with a priority, was played last: nothing to draw
        f.step(with("sw"));
        QCOMPARE(f.node->getCurrentStateID(), QString("b"));
        QVERIFY(!f.node->isDuringInterp());
    }

    void timers() {
        RandomFixture f(10.0f, 20.0f);
        // Both timers start at 0, so the first step with a positive dt raises both triggers.
        AnimVariantMap triggers = f.step(AnimVariantMap(), 1.0f);
        QVERIFY(triggers.lookup("sw", false));
        QVERIFY(triggers.lookup("transit", false));
        // The request is served at the next step; then the next request comes 10 s later.
        QVector<int> raised;
        int switches = 0;
        QString state = f.node->getCurrentStateID();
        for (int second = 0; second < 31; ++second) {
            f.draws.push_back(0.5f);
            triggers = f.step(triggers, 1.0f);
            if (triggers.lookup("sw", false)) {
                raised.append(second);
            }
            switches += f.node->getCurrentStateID() != state ? 1 : 0;
            state = f.node->getCurrentStateID();
        }
        // Each request resets the timer to 10 s, counted from the step that serves it.
        QCOMPARE(raised, (QVector<int>{10, 21}));
        QCOMPARE(switches, 3);
    }

    void resume_data() {
        QTest::addColumn<int>("interpType");
        QTest::addColumn<float>("frame");
        QTest::newRow("snapshotPrev keeps the frame") << (int)InterpType::SnapshotPrev << -1.0f;
        QTest::newRow("snapshotBoth keeps the frame") << (int)InterpType::SnapshotBoth << -1.0f;
        QTest::newRow("evaluateBoth sets it") << (int)InterpType::EvaluateBoth << -5.0f;
    }
    void resume() {
        QFETCH(int, interpType);
        QFETCH(float, frame);
        RandomFixture f(-1.0f, -1.0f, true, (InterpType)interpType);
        f.draws = {0.5f};
        f.step(with("sw"));
        QCOMPARE(f.node->getCurrentStateID(), QString("b"));
        QCOMPARE(f.b->frame, frame);
    }

private:
    // States a, b and c (priorities 1, 3 and 0 unless given; a reaches c by "toC" and b by "toB");
    // draws in [0, 1) come from a script, timer draws give their minimum.
    struct RandomFixture {
        std::shared_ptr<AnimRandomSwitch> node = std::make_shared<AnimRandomSwitch>("rs");
        std::shared_ptr<FixedPoseNode> a = fixed("a", 0.0f), b = fixed("b", 1.0f), c = fixed("c", 2.0f);
        std::deque<float> draws;

        explicit RandomFixture(float timeMin = -1.0f, float timeMax = -1.0f, bool resume = false,
                               InterpType type = InterpType::SnapshotPrev, glm::vec3 priorities = {1, 3, 0}) {
            using State = AnimRandomSwitch::RandomSwitchState;
            node->addChild(a);
            node->addChild(b);
            node->addChild(c);
            auto aState = std::make_shared<State>("a", 0, 0.0f, 5.0f, type, EasingType::Linear, priorities[0], resume);
            auto bState = std::make_shared<State>("b", 1, 0.0f, 5.0f, type, EasingType::Linear, priorities[1], resume);
            auto cState = std::make_shared<State>("c", 2, 0.0f, 5.0f, type, EasingType::Linear, priorities[2], resume);
            aState->addTransition("toC", cState);
            aState->addTransition("toB", bState);
            for (auto& state : {aState, bState, cState}) {
                node->addState(state);
            }
            node->setCurrentState(aState);
            node->setTriggerRandomSwitchVar("sw");
            node->setTransitionVar("transit");
            node->setRandomSwitchTimeMin(timeMin);
            node->setRandomSwitchTimeMax(timeMax);
            node->setTriggerTimeMin(timeMin);
            node->setTriggerTimeMax(timeMax);
            node->setRandomGenerator([this](float min, float max) {
                if (min == 0.0f && max == 1.0f && !draws.empty()) {
                    const float r = draws.front();
                    draws.pop_front();
                    return r;
                }
                return min;
            });
        }
        AnimVariantMap step(const AnimVariantMap& vars = AnimVariantMap(), float dt = DT) {
            AnimVariantMap triggers;
            node->evaluate(vars, AnimContext(), dt, triggers);
            return triggers;
        }
    };
};

ZORB_TEST_MAIN(AnimStateMachineTests)
#include "AnimStateMachineTests.moc"
