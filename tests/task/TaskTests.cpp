// The job engine: configuration paths and JSON, branches, disabled and aborted tasks, timing, and
// configurations changed while the engine runs on another thread.

#include <atomic>
#include <thread>

#include <QtCore/QJsonDocument>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include "TestHome.h"
#include "TraceCategories.h"
#include "task/Task.h"

namespace {

struct TestProfiler {
    static const QLoggingCategory& category() { return traceRender(); }
};

class TestContext : public task::JobContext {
public:
    std::vector<std::string> ran;
};

TASK_DECLARE_TYPES(TestContext, TestProfiler);
using ContextPointer = std::shared_ptr<TestContext>;

} // namespace

// A configuration with a dirty signal and two values that only change together.
class PairConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(int first MEMBER first NOTIFY dirty)
    Q_PROPERTY(int second MEMBER second NOTIFY dirty)
public:
    int first{0};
    int second{0};
    void setPair(int value) {
        {
            auto lock = lockValues();
            first = value;
            second = -value;
        }
        Q_EMIT dirty();
    }
Q_SIGNALS:
    void dirty();
};

// Declares nothing of its own.
class EmptyConfig : public task::JobConfig {
    Q_OBJECT
};

namespace {

// Records its name when run; counts how often it was configured.
struct Recorder {
    using Config = task::JobConfig;
    using JobModel = Job::Model<Recorder, Config>;
    explicit Recorder(bool abort = false) : abort(abort) {}
    void configure(const Config&) { ++configured; }
    void run(const ContextPointer& context) {
        context->ran.push_back(context->jobConfig->objectName().toStdString());
        if (abort) {
            context->requestTaskAbort();
        }
    }
    bool abort{false};
    int configured{0};
};

struct PairWorker {
    using Config = PairConfig;
    using JobModel = Job::Model<PairWorker, Config>;
    void configure(const Config& config) {
        first = config.first;
        // A gap between the two copies, so a run overlapping a configure would see them apart.
        for (volatile int i = 0; i < 200; ++i) {
        }
        second = config.second;
    }
    void run(const ContextPointer&) {
        ++runs;
        if (first != -second) {
            ++torn;
        }
    }
    int first{0};
    int second{0};
    int runs{0};
    int torn{0};
};

struct Producer {
    using Config = task::JobConfig;
    using Output = int;
    using JobModel = Job::Model<Producer, Config, task::JobNoIO, Output>;
    void configure(const Config&) {}
    void run(const ContextPointer&, int& output) { output = 21; }
};

struct Doubler {
    using Config = task::JobConfig;
    using Input = int;
    using Output = task::VaryingSet2<int, std::string>;
    using JobModel = Job::Model<Doubler, Config, Input, Output>;
    void configure(const Config&) {}
    void run(const ContextPointer&, const int& input, Output& output) {
        output.edit<0>() = input * 2;
        output.edit<1>() = "doubled";
    }
};

// Builds: A, an inner task "Inner" (B aborting when asked, then C), then D.
struct Outer {
    using JobModel = Task::TaskModel<Outer>;
    void build(JobModel& task, const task::Varying&, task::Varying&, bool abortInInner) {
        task.addJob<Recorder>("A");
        task.addJob<Inner>("Inner", abortInInner);
        task.addJob<Recorder>("D");
    }
    struct Inner {
        using JobModel = Task::TaskModel<Inner>;
        void build(JobModel& task, const task::Varying&, task::Varying&, bool abort) {
            task.addJob<Recorder>("B", abort);
            task.addJob<Recorder>("C");
        }
    };
};

struct Branches {
    using JobModel = Switch::SwitchModel<Branches>;
    void build(JobModel& task, const task::Varying&, task::Varying&) {
        task.addBranch<Recorder>("Zero", 0);
        task.addBranch<Recorder>("Two", 2);
    }
};

task::Engine<TestContext, TestProfiler> makeEngine(bool abortInInner = false) {
    return {Outer::JobModel::create("Engine", task::Varying(task::JobNoIO()), abortInInner),
            std::make_shared<TestContext>()};
}

} // namespace

class TaskTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void configPaths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("found");
        QTest::newRow("empty is itself") << ""
                                         << "Engine";
        QTest::newRow("only dots") << "..."
                                   << "Engine";
        QTest::newRow("direct child") << "Inner"
                                      << "Inner";
        QTest::newRow("two levels") << "Inner.C"
                                    << "C";
        QTest::newRow("double dot") << "Inner..C"
                                    << "C";
        QTest::newRow("deeper match is found") << "C"
                                               << "C";
        QTest::newRow("missing piece") << "Inner.X"
                                       << "";
        QTest::newRow("missing first") << "X.C"
                                       << "";
    }
    void configPaths() {
        QFETCH(QString, path);
        QFETCH(QString, found);
        auto engine = makeEngine();
        engine.getRootConfig()->setObjectName("Engine");
        QObject* config = engine.getRootConfig()->getConfig(path);
        QCOMPARE(config ? config->objectName() : QString(), found);
    }

    void subConfigs() {
        auto engine = makeEngine();
        auto* root = engine.getRootConfig();
        QCOMPARE(root->getNumSubs(), 3);
        QCOMPARE(root->getSubConfig(1)->objectName(), QString("Inner"));
        QVERIFY(!root->getSubConfig(-1));
        QVERIFY(!root->getSubConfig(3));
        QVERIFY(root->isTask());
        QVERIFY(!qobject_cast<task::JobConfig*>(root->getSubConfig(0))->isTask());
    }

    void branchBytes_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("emitted");
        QTest::newRow("256 keeps 0") << 0 << 256 << 0 << 0;
        QTest::newRow("300 is 44") << 0 << 300 << 44 << 1;
        QTest::newRow("same value") << 5 << 5 << 5 << 0;
        QTest::newRow("negative wraps") << 0 << -1 << 255 << 1;
    }
    void branchBytes() {
        QFETCH(int, start);
        QFETCH(int, value);
        QFETCH(int, stored);
        QFETCH(int, emitted);
        task::JobConfig config;
        config.setBranch(start);
        QSignalSpy spy(&config, &task::JobConfig::dirtyEnabled);
        config.setBranch(value);
        QCOMPARE(config.getBranch(), stored);
        QCOMPARE(spy.count(), emitted);
    }

    void switchRunsItsBranch_data() {
        QTest::addColumn<int>("branch");
        QTest::addColumn<QString>("ran");
        QTest::newRow("0") << 0 << "Zero";
        QTest::newRow("2") << 2 << "Two";
        QTest::newRow("none registered") << 1 << "";
        QTest::newRow("258 is 2") << 258 << "Two";
    }
    void switchRunsItsBranch() {
        QFETCH(int, branch);
        QFETCH(QString, ran);
        task::Engine<TestContext, TestProfiler> engine(
            Branches::JobModel::create("Switch", task::Varying(task::JobNoIO())), std::make_shared<TestContext>());
        QVERIFY(engine.getRootConfig()->isSwitch());
        engine.getRootConfig()->setBranch(branch);
        engine.run();
        const auto& names = engine.getContext()->ran;
        QCOMPARE(names.empty() ? QString() : QString::fromStdString(names.front()), ran);
        QVERIFY(names.size() <= 1);
    }

    void abortStopsOnlyItsOwnTask_data() {
        QTest::addColumn<bool>("abort");
        QTest::addColumn<QStringList>("ran");
        QTest::newRow("no abort") << false << QStringList{"A", "B", "C", "D"};
        QTest::newRow("B aborts Inner") << true << QStringList{"A", "B", "D"};
    }
    void abortStopsOnlyItsOwnTask() {
        QFETCH(bool, abort);
        QFETCH(QStringList, ran);
        auto engine = makeEngine(abort);
        engine.run();
        QStringList names;
        for (const auto& name : engine.getContext()->ran) {
            names << QString::fromStdString(name);
        }
        QCOMPARE(names, ran);
        QVERIFY(!engine.getContext()->isTaskAbortRequested());
        QVERIFY(!engine.getContext()->jobConfig);
    }

    void disabledTaskStillTimed() {
        auto engine = makeEngine();
        auto* root = engine.getRootConfig();
        auto* inner = root->getConfig("Inner");
        auto* b = root->getConfig("Inner.B");
        engine.run();
        const double bTime = b->getCPURunTime();
        QVERIFY(bTime > 0.0);
        inner->setEnabled(false);
        QSignalSpy innerStats(inner, &task::JobConfig::newStats);
        QSignalSpy bStats(b, &task::JobConfig::newStats);
        engine.getContext()->ran.clear();
        engine.run();
        QCOMPARE(innerStats.count(), 1);
        QCOMPARE(bStats.count(), 0);
        QCOMPARE(b->getCPURunTime(), bTime);
        QCOMPARE(engine.getContext()->ran, (std::vector<std::string>{"A", "D"}));
    }

    void disabledJob() {
        auto engine = makeEngine();
        engine.getRootConfig()->getConfig("A")->setEnabled(false);
        engine.run();
        QCOMPARE(engine.getContext()->ran, (std::vector<std::string>{"B", "C", "D"}));
    }

    void valuesFlowThroughVaryings() {
        struct Chain {
            using Output = task::VaryingSet2<int, std::string>;
            using JobModel = Task::TaskModel<Chain, task::JobConfig, task::JobNoIO, Output>;
            void build(JobModel& task, const task::Varying&, task::Varying& output) {
                const auto produced = task.addJob<Producer>("Producer");
                output = task.addJob<Doubler>("Doubler", produced);
            }
        };
        task::Engine<TestContext, TestProfiler> engine(Chain::JobModel::create("Chain", task::Varying(task::JobNoIO())),
                                                       std::make_shared<TestContext>());
        engine.run();
        const auto output = engine.getOutput();
        QCOMPARE(output.length(), uint8_t(2));
        QCOMPARE(output.getN<int>(0), 42);
        QCOMPARE(output.getN<std::string>(1), std::string("doubled"));
        QCOMPARE(output.name(), std::string("Doubler.o"));
        // Past the end of a set is its first element.
        QCOMPARE(output.getN<int>(7), 42);
        QCOMPARE(task::Varying(3).length(), uint8_t(0));
        QVERIFY(task::Varying(3)[0].isNull());
        QCOMPARE(task::Varying(3).name(), std::string("noname"));
    }

    void refreshOnlyThroughDirty() {
        // A plain child changing enabled re-applies nothing; a child with dirty re-applies its task.
        struct Mixed {
            using JobModel = Task::TaskModel<Mixed>;
            void build(JobModel& task, const task::Varying&, task::Varying&) {
                task.addJob<Recorder>("Plain");
                task.addJob<PairWorker>("Pair");
            }
        };
        task::Engine<TestContext, TestProfiler> engine(Mixed::JobModel::create("Mixed", task::Varying(task::JobNoIO())),
                                                       std::make_shared<TestContext>());
        auto& plain = static_cast<Recorder::JobModel&>(*engine.getJobs()[0].getConcept()).edit();
        QCOMPARE(plain.configured, 1);
        engine.getRootConfig()->getConfig("Plain")->setEnabled(false);
        engine.run();
        QCOMPARE(plain.configured, 1);
        engine.getRootConfig()->getConfig<PairConfig>("Pair")->setPair(3);
        engine.run();
        QCOMPARE(plain.configured, 2);
        auto& pair = static_cast<PairWorker::JobModel&>(*engine.getJobs()[1].getConcept()).edit();
        QCOMPARE(pair.first, 3);
        // load emits loaded, which re-applies as well.
        engine.getRootConfig()->getConfig("Pair")->load(QJsonObject{{"first", 5}, {"second", -5}});
        engine.run();
        QCOMPARE(pair.first, 5);
        QCOMPARE(plain.configured, 3);
    }

    void jsonRoundTrip() {
        auto engine = makeEngine();
        auto* root = engine.getRootConfig();
        // Only the most-derived class's own properties are written, children by name when not empty.
        EmptyConfig empty;
        auto child = std::make_shared<EmptyConfig>();
        task::JobConfig::connectChildConfig(&empty, child, "Child");
        QCOMPARE(empty.toJSON(), QString("{}"));
        QVERIFY(root->toJSON().startsWith(R"({"A":{"branch":0,"cpuRunTime":0,"enabled":true},)"));
        child->setParent(nullptr);
        root->load(
            QVariantMap{{"Inner", QVariantMap{{"enabled", false}}}, {"Missing", QVariantMap{{"x", 1}}}, {"extra", 7}});
        QVERIFY(!root->getConfig("Inner")->isEnabled());
        QCOMPARE(root->property("extra").toInt(), 7);
        QVERIFY(!root->getConfig("Missing"));

        PairConfig pair;
        pair.setPair(4);
        QCOMPARE(pair.toJSON(), QString(R"({"first":4,"second":-4})"));
    }

    void presetsReachPersistentConfigsOnly() {
        struct Keeper {
            using Config = task::PersistentConfig<task::JobConfig>;
            using JobModel = Job::Model<Keeper, Config>;
            void configure(const task::JobConfig&) {}
            void run(const ContextPointer&) {}
        };
        struct Tree {
            using JobModel = Task::TaskModel<Tree>;
            void build(JobModel& task, const task::Varying&, task::Varying&) {
                task.addJob<Recorder>("Plain");
                task.addJob<Keeper>("Keeper");
            }
        };
        task::Engine<TestContext, TestProfiler> engine(Tree::JobModel::create("Tree", task::Varying(task::JobNoIO())),
                                                       std::make_shared<TestContext>());
        const auto presets = QJsonDocument::fromJson(R"({"Plain": {"Low": {"enabled": false}},
             "Keeper": {"Low": {"enabled": false}, "High": {"enabled": true}}, "Nobody": {}})")
                                 .object();
        engine.getRootConfig()->setPresets(presets);
        auto* keeper =
            static_cast<task::PersistentConfig<task::JobConfig>*>(engine.getRootConfig()->getConfig("Keeper"));
        QCOMPARE(keeper->getPresetList(), (QStringList{"High", "Low"}));
        QVERIFY(engine.getRootConfig()->getConfig("Plain")->isEnabled());
        QVERIFY(keeper->loadPreset("Low"));
        QVERIFY(!keeper->isEnabled());
        QVERIFY(!keeper->loadPreset("None"));
    }

    // Configurations change on other threads while the engine runs; the worker never sees half of
    // an edit and never configures during its own run.
    void configureWhileRunning() {
        struct Single {
            using JobModel = Task::TaskModel<Single>;
            void build(JobModel& task, const task::Varying&, task::Varying&) { task.addJob<PairWorker>("Pair"); }
        };
        task::Engine<TestContext, TestProfiler> engine(
            Single::JobModel::create("Single", task::Varying(task::JobNoIO())), std::make_shared<TestContext>());
        auto* config = engine.getRootConfig()->getConfig<PairConfig>("Pair");
        std::atomic<bool> stop{false};
        std::atomic<int> frames{0};
        std::thread render([&] {
            while (!stop) {
                engine.run();
                ++frames;
            }
        });
        std::atomic<bool> edited{false};
        std::thread script([&] {
            for (int i = 1; i <= 300; ++i) {
                while (frames < i / 10) {
                    std::this_thread::yield();
                }
                config->setPair(i);
            }
            edited = true;
        });
        // The dirty signals reach the task's refresh on this, the configuration's, thread.
        QTRY_VERIFY_WITH_TIMEOUT(edited, 20000);
        script.join();
        QCoreApplication::processEvents();
        stop = true;
        render.join();
        const auto& pair = static_cast<PairWorker::JobModel&>(*engine.getJobs()[0].getConcept()).get();
        QCOMPARE(pair.torn, 0);
        QVERIFY(pair.runs > 0);
        engine.run();
        QCOMPARE(pair.first, 300);
    }
};

ZORB_TEST_MAIN(TaskTests)
#include "TaskTests.moc"
