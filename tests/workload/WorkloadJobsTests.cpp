// The workload jobs: view selection, region regulation, the region tracker's lists, the region
// state merge, and the application's graph of them run by an engine over a stand-in context.

#include <random>
#include <set>

#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include "TestHome.h"
#include "workload/SpaceClassifier.h"
#include "workload/ViewTask.h"

using namespace workload;

namespace {

View viewAt(const glm::vec3& origin, const glm::vec3& direction = glm::vec3(0.0f, 0.0f, -1.0f)) {
    View view;
    view.origin = glm::vec4(origin, 0.5f);
    view.direction_far.x = direction.x;
    view.direction_far.y = direction.y;
    view.direction_far.z = direction.z;
    return view;
}

// The application's context stand-in: the space and nothing else the later jobs would need.
class GameWorkloadContext : public WorkloadContext {
public:
    using WorkloadContext::WorkloadContext;
};

// The application's graph: setupViews, controlViews, then the classifier, fed by the engine's input.
struct GameWorkload {
    using Input = task::VaryingSet2<Views, std::vector<uint64_t>>;
    using JobModel = Task::TaskModel<GameWorkload, task::JobConfig, Input>;
    void build(JobModel& model, const Varying& input, Varying&) {
        const auto setup = model.addJob<SetupViews>("setupViews", input[0]);
        const auto controlled =
            model.addJob<ControlViews>("controlViews", Varying(ControlViews::Input(setup, input[1])));
        model.addJob<SpaceClassifierTask>("spaceClassifier", controlled);
    }
};

std::vector<uint64_t> durations(uint64_t physics, uint64_t renderers, uint64_t delta) {
    return {0, 0, physics / 2, physics - physics / 2, renderers, delta};
}

template <class T>
struct Runner {
    std::shared_ptr<typename T::JobModel> model;
    WorkloadContextPointer context = std::make_shared<WorkloadContext>(std::make_shared<Space>());
    explicit Runner(const typename T::Input& input = {}) : model(T::JobModel::create("job", task::Varying(input))) {}
    typename T::JobModel::Output& run() {
        model->run(context);
        auto output = model->getOutput();
        return output.template edit<typename T::JobModel::Output>();
    }
    void setInput(const typename T::Input& input) { model->editInput().template edit<typename T::Input>() = input; }
    typename T::Config& config() { return *static_cast<typename T::Config*>(model->getConfiguration().get()); }
};

} // namespace

class WorkloadJobsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void setupViewsChoice_data() {
        QTest::addColumn<float>("separation");
        QTest::addColumn<bool>("useAvatarView");
        QTest::addColumn<QList<float>>("origins");
        QTest::newRow("3 m apart: avatar view dropped") << 3.0f << false << QList<float>{3.0f, 10.0f};
        QTest::newRow("5 m apart: both kept") << 5.0f << false << QList<float>{0.0f, 5.0f, 10.0f};
        QTest::newRow("avatar view used: camera dropped") << 5.0f << true << QList<float>{0.0f, 10.0f};
    }
    void setupViewsChoice() {
        QFETCH(float, separation);
        QFETCH(bool, useAvatarView);
        QFETCH(QList<float>, origins);
        Runner<SetupViews> runner(Views{viewAt(glm::vec3(0.0f)), viewAt(glm::vec3(separation, 0.0f, 0.0f)),
                                        viewAt(glm::vec3(10.0f, 0.0f, 0.0f))});
        runner.config().useAvatarView = useAvatarView;
        runner.model->applyConfiguration();
        const auto& views = runner.run();
        QList<float> got;
        for (const auto& view : views) {
            got << view.origin.x;
            // Default distances: R1 reaches 100 m back and 1600 m ahead.
            QCOMPARE(view.regions[0], glm::vec4(view.origin.x, 0.0f, -750.0f, 850.0f));
            QCOMPARE(view.getRegionBackFront(2), glm::vec2(250.0f, 16000.0f));
        }
        QCOMPARE(got, origins);
    }

    void setupViewsFreezeHorizontalAndSecondary() {
        Runner<SetupViews> runner(
            Views{viewAt(glm::vec3(1.0f, 0.0f, 0.0f), glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f)))});
        auto& config = runner.config();
        config.forceViewHorizontal = true;
        config.simulateSecondaryCamera = true;
        config.setProperty("r1Front", 10.0f);
        config.setProperty("r1Back", -1.0f);
        config.setProperty("r2Back", qQNaN());
        QCOMPARE(config.getR1Back(), 100.0f);
        QCOMPARE(config.getR2Back(), 150.0f);
        runner.model->applyConfiguration();
        const auto views = runner.run();
        QCOMPARE(int(views.size()), 2);
        QCOMPARE(glm::vec3(views[0].direction_far), glm::vec3(1.0f, 0.0f, 0.0f));
        // Facing +x the side is (0, 0, -1): the second camera stands 20 m to +z and looks along +z.
        QCOMPARE(glm::vec3(views[1].origin), glm::vec3(1.0f, 0.0f, 20.0f));
        QCOMPARE(glm::vec3(views[1].direction_far), glm::vec3(0.0f, 0.0f, 1.0f));
        QCOMPARE(views[0].getRegionBackFront(0), glm::vec2(100.0f, 10.0f));

        config.freezeViews = true;
        runner.model->applyConfiguration();
        runner.setInput(Views{viewAt(glm::vec3(50.0f, 0.0f, 0.0f))});
        QCOMPARE(glm::vec3(runner.run()[0].origin), glm::vec3(1.0f, 0.0f, 0.0f));
    }

    // Far under budget the regions grow 9 % a run, nested and capped; far over they shrink to the minimum.
    void regulationGrowsAndCaps() {
        Runner<ControlViews> runner(ControlViews::Input(Views{View()}, durations(0, 0, 1000000000)));
        QSignalSpy dirty(&runner.config(), SIGNAL(dirty()));
        auto views = runner.run();
        QCOMPARE(views[0].getRegionBackFront(0), glm::vec2(3.0f * 1.09f, 4.0f * 1.09f));
        QCOMPARE(runner.config().r1RangeFront(), 4.0f * 1.09f);
        QCOMPARE(dirty.count(), 1);
        glm::vec2 previous = views[0].getRegionBackFront(0);
        for (int i = 0; i < 200; ++i) {
            views = runner.run();
            const auto r1 = views[0].getRegionBackFront(0);
            const auto r2 = views[0].getRegionBackFront(1);
            const auto r3 = views[0].getRegionBackFront(2);
            QVERIFY(r1.y <= previous.y * 1.0901f);
            QVERIFY(r1.y <= std::min(r2.y - 2.0f, 1600.0f));
            QVERIFY(r3.x >= r2.x + 1.0f);
            QVERIFY(r2.x >= r1.x + 1.0f);
            previous = r1;
        }
        QCOMPARE(views[0].getRegionBackFront(0), glm::vec2(100.0f, 1600.0f));
        QCOMPARE(views[0].getRegionBackFront(2), glm::vec2(250.0f, 16000.0f));

        runner.setInput(ControlViews::Input(Views{View()}, durations(50000000, 50000000, 1000000000)));
        for (int i = 0; i < 200; ++i) {
            views = runner.run();
        }
        QCOMPARE(views[0].getRegionBackFront(0), glm::vec2(3.0f, 4.0f));
        QCOMPARE(views[0].getRegionBackFront(1), glm::vec2(6.0f, 8.0f));
        QCOMPARE(runner.config().r3Timing(), 50.0f);
        QCOMPARE(runner.config().r1Timing(), 50.0f);
    }

    void regulatorHoldsStill_data() {
        QTest::addColumn<qint64>("delta");
        QTest::addColumn<qint64>("measured");
        QTest::newRow("zero first delta") << qint64(0) << qint64(0);
        QTest::newRow("exactly on budget") << qint64(1000000000) << qint64(2000000);
        QTest::newRow("deviation inside the noise") << qint64(16000000) << qint64(1900000);
    }
    void regulatorHoldsStill() {
        QFETCH(qint64, delta);
        QFETCH(qint64, measured);
        Regulator regulator({3.0f, 4.0f}, {100.0f, 1600.0f}, glm::vec2(0.11f), glm::vec2(0.09f));
        if (QByteArray(QTest::currentDataTag()) == "deviation inside the noise") {
            // Settle a noisy history first: alternating far under and far over.
            for (int i = 0; i < 40; ++i) {
                regulator.run(100000000, i % 2 ? 4000000 : 0, {5.0f, 5.0f});
            }
        }
        const auto result = regulator.run(delta, measured, {5.0f, 6.0f});
        QCOMPARE(result, glm::vec2(5.0f, 6.0f));
        QVERIFY(std::isfinite(regulator._measuredAverage) && std::isfinite(regulator._measuredNoiseSquared));
    }

    void controlViewsWithoutRegulationOrTimings() {
        Runner<ControlViews> runner(ControlViews::Input(Views{}, std::vector<uint64_t>{}));
        QSignalSpy dirty(&runner.config(), SIGNAL(dirty()));
        runner.run();
        QCOMPARE(dirty.count(), 0);
        QCOMPARE(runner.config().getTimings(), QVariantList({6.0, 2.0}));

        runner.config().setRegulateViewRanges(false);
        runner.model->applyConfiguration();
        auto view = viewAt(glm::vec3(0.0f));
        const glm::vec2 pairs[3] = {{1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 6.0f}};
        view.setRegionBackFronts(pairs);
        runner.setInput(ControlViews::Input(Views{view}, durations(0, 0, 1000000000)));
        QCOMPARE(runner.run()[0].getRegionBackFront(1), glm::vec2(3.0f, 4.0f));
        QCOMPARE(runner.config().r2RangeBack(), 3.0f);
    }

    // R1 -> R3 is listed as left R1 and entered R3; R2 -> outside only as left R2.
    void regionTrackerLists() {
        auto space = std::make_shared<Space>();
        Runner<RegionTracker> runner;
        runner.context->_space = space;
        const auto a = space->allocateID();
        const auto b = space->allocateID();
        View view;
        const glm::vec2 pairs[3] = {{1.0f, 1.0f}, {2.0f, 2.0f}, {10.0f, 10.0f}};
        view.setRegionBackFronts(pairs);
        space->setViews({view});
        Transaction placing;
        placing.reset(a, Sphere(0.0f, 0.0f, 0.0f, 0.1f), Owner());
        placing.reset(b, Sphere(1.5f, 0.0f, 0.0f, 0.1f), Owner());
        space->enqueueTransaction(placing);
        space->enqueueFrame();
        space->processTransactionQueue();
        auto& output = runner.run();
        QCOMPARE(output.get<1>(), IndexVectors({{}, {a}, {}, {b}, {}, {}}));

        Transaction moving;
        moving.update(a, Sphere(5.0f, 0.0f, 0.0f, 0.1f));
        moving.update(b, Sphere(50.0f, 0.0f, 0.0f, 0.1f));
        space->enqueueTransaction(moving);
        space->enqueueFrame();
        space->processTransactionQueue();
        const auto& lists = runner.run().get<1>();
        QCOMPARE(lists, IndexVectors({{a}, {}, {b}, {}, {}, {a}}));

        runner.context->_space.reset();
        QVERIFY(runner.run().get<1>().empty());
        QVERIFY(runner.run().get<0>().empty());
    }

    // Seeded random moves: the merged lists equal the sets of ids in each region.
    void regionStateAgainstSets() {
        std::mt19937 random(1234);
        Runner<RegionState> runner;
        std::vector<int> regionOf(300, 3);
        for (int step = 0; step < 60; ++step) {
            IndexVectors lists(6);
            for (int id = 0; id < int(regionOf.size()); ++id) {
                if (random() % 5 != 0) {
                    continue;
                }
                const int next = int(random() % 4);
                if (next == regionOf[size_t(id)]) {
                    continue;
                }
                if (regionOf[size_t(id)] < 3) {
                    lists[size_t(2 * regionOf[size_t(id)])].push_back(id);
                }
                if (next < 3) {
                    lists[size_t(2 * next + 1)].push_back(id);
                }
                regionOf[size_t(id)] = next;
            }
            runner.setInput(lists);
            runner.run();
            for (int k = 0; k < 3; ++k) {
                IndexVector expected;
                for (int id = 0; id < int(regionOf.size()); ++id) {
                    if (regionOf[size_t(id)] == k) {
                        expected.push_back(id);
                    }
                }
                QCOMPARE(runner.model->get().getState(k), expected);
            }
        }
        const auto& config = runner.config();
        QCOMPARE(config.property("numR0").toFloat(), 0.0f);
        QCOMPARE(config.property("numR1").toFloat(), float(runner.model->get().getState(0).size()));
        QCOMPARE(config.property("numR3").toFloat(), float(runner.model->get().getState(2).size()));

        // No lists at all (a tracker without a space) changes nothing.
        const auto before = runner.model->get().getState(1);
        runner.setInput({});
        runner.run();
        QCOMPARE(runner.model->get().getState(1), before);
    }

    // The application's graph over an engine: the avatar and camera views classify the proxies.
    void applicationGraph() {
        auto space = std::make_shared<Space>();
        auto context = std::make_shared<GameWorkloadContext>(space);
        Engine engine(GameWorkload::JobModel::create("Workload", task::Varying(GameWorkload::Input())), context);
        const auto near = space->allocateID();
        const auto far = space->allocateID();
        Transaction transaction;
        transaction.reset(near, Sphere(0.0f, 0.0f, -2.0f, 0.5f), Owner());
        transaction.reset(far, Sphere(0.0f, 0.0f, -5000.0f, 0.5f), Owner());
        space->enqueueTransaction(transaction);

        auto& input = engine.getConcept()->editInput().edit<GameWorkload::Input>();
        input.edit<0>() = Views{viewAt(glm::vec3(0.0f)), viewAt(glm::vec3(0.0f, 0.0f, 1.0f))};
        input.edit<1>() = durations(0, 0, 1000000000);
        engine.run();
        QCOMPARE(space->getRegion(near), uint8_t(0));
        QCOMPARE(space->getRegion(far), uint8_t(3));
        Views installed;
        space->getViews(installed);
        QCOMPARE(int(installed.size()), 1);
        auto* state = engine.getRootConfig()->getConfig<RegionStateConfig>("spaceClassifier.regionState");
        QVERIFY(state);
        QCOMPARE(state->getNumR1(), 1.0f);
    }
};

ZORB_TEST_MAIN(WorkloadJobsTests)
#include "WorkloadJobsTests.moc"
