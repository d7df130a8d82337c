// The render engine: its root task and statistics job, and the engine configuration file.

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <thread>

#include "LogCapture.h"
#include "RecordingBackend.h"
#include "TestHome.h"
#include "gpu/Context.h"
#include "render/Engine.h"

using namespace render;

namespace {

struct Keeper {
    using Config = task::PersistentConfig<GPUJobConfig>;
    using JobModel = Job::Model<Keeper, Config>;
    void configure(const task::JobConfig&) {}
    void run(const RenderContextPointer&) {}
};

struct View {
    using JobModel = Task::TaskModel<View>;
    void build(JobModel& task, const task::Varying&, task::Varying&) { task.addJob<Keeper>("Keeper"); }
};

} // namespace

class EngineTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statsRunFirst() {
        RenderEngine engine;
        engine.addJob<View>("RenderMainView");
        auto* root = engine.getRootConfig();
        QCOMPARE(root->objectName(), QString("Engine"));
        QVERIFY(root->isTask());
        QCOMPARE(root->getSubConfig(0)->objectName(), QString("Stats"));
        auto* stats = qobject_cast<EngineStatsConfig*>(root->getConfig("Stats"));
        QVERIFY(stats);
        QSignalSpy spy(stats, &task::JobConfig::newStats);
        RenderArgs args;
        engine.getContext()->args = &args;
        // Runs in quick succession keep sane rates even within one millisecond.
        for (int i = 0; i < 5; ++i) {
            engine.run();
        }
        QCOMPARE(spy.count(), 5);
        QCOMPARE(stats->property("frameDrawcallRate").toUInt(), 0u);
        QVERIFY(root->getCPURunTime() > 0.0);
        // A property write stores and signals only a change.
        stats->setProperty("frameTriangleCount", 0u);
        QCOMPARE(stats->toJSON().contains("\"frameTriangleCount\":0"), true);
    }

    // Frame statistics from a recording backend; runs within one millisecond keep the last rates
    // instead of converting an infinite factor.
    void rates() {
        gpu::Context::setBackendFactory([] { return std::make_shared<zorb::test::RecordingBackend>(); });
        auto gpuContext = std::make_shared<gpu::Context>();
        gpuContext->beginFrame();
        gpu::recordFrameBatch("draws", *gpuContext, [](gpu::Batch& batch) {
            batch.draw(gpu::TRIANGLES, 30);
            batch.draw(gpu::TRIANGLES, 30);
        });
        gpuContext->executeFrame(gpuContext->endFrame());
        RenderEngine engine;
        RenderArgs args(gpuContext);
        engine.getContext()->args = &args;
        auto* stats = engine.getRootConfig()->getConfig("Stats");
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        for (int i = 0; i < 20; ++i) {
            engine.run();
            QCOMPARE(stats->property("frameDrawcallCount").toUInt(), 2u);
            QCOMPARE(stats->property("frameTriangleCount").toUInt(), 20u);
            const auto rate = stats->property("frameDrawcallRate").toUInt();
            QVERIFY2(rate > 0 && rate <= 2000u, qPrintable(QString::number(rate)));
        }
        gpu::Context::setBackendFactory(gpu::Context::BackendFactory());
    }

    void configurationFile_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("presetKept");
        QTest::newRow("missing") << QByteArray() << "does not exist" << false;
        QTest::newRow("malformed") << QByteArray("{\"a\": ") << "failed to load:" << false;
        QTest::newRow("array root") << QByteArray("[1, 2]") << "loaded" << false;
        QTest::newRow("empty object") << QByteArray("{}") << "loaded" << false;
        QTest::newRow("presets reach persistent configurations")
            << QByteArray(R"({"RenderMainView": {"Keeper": {"Low": {"enabled": false}}}, "Nobody": {"x": {}}})")
            << "loaded" << true;
    }
    void configurationFile() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, logged);
        QFETCH(bool, presetKept);
        QLoggingCategory::setFilterRules("zorb.render.debug=true");
        QTemporaryDir dir;
        const QString path = dir.path() + "/render.json";
        if (!contents.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QFile::WriteOnly));
            file.write(contents);
        }
        RenderEngine engine;
        engine.addJob<View>("RenderMainView");
        zorb::test::LogCapture log;
        engine.load(path);
        QVERIFY2(log.texts().filter("Engine configuration file").filter(logged).size() == 1,
                 qPrintable(log.texts().join('\n')));
        auto* keeper = static_cast<Keeper::Config*>(engine.getRootConfig()->getConfig("RenderMainView.Keeper"));
        QCOMPARE(keeper->getPresetList().contains("Low"), presetKept);
        QVERIFY(keeper->isEnabled());
        QLoggingCategory::setFilterRules("zorb.render.debug=false");
    }
};

ZORB_TEST_MAIN(EngineTests)
#include "EngineTests.moc"
