// The secondary camera job hosted by the render engine with stand-ins of the application's second
// view: the arguments it hands on, configuration applied before the first run, refused lens
// values, and arguments that outlive the job.

#include <cmath>
#include <limits>

#include <QtTest/QtTest>

#include "RegisteredMetaTypes.h"
#include "TestHome.h"
#include "render/SecondaryCameraJob.h"

using namespace render;

namespace {

// Stand-in of the second view's drawing: records the arguments it was handed.
struct RenderSecondView {
    using JobModel = Job::Model<RenderSecondView, task::JobConfig, std::shared_ptr<Args>>;
    void configure(const task::JobConfig&) {}
    void run(const RenderContextPointer&, const std::shared_ptr<Args>& args) {
        seen = args;
        if (args && args->hasViewFrustum()) {
            position = args->getViewFrustum().getPosition();
        }
    }
    std::shared_ptr<Args> seen;
    glm::vec3 position{std::numeric_limits<float>::quiet_NaN()};
};

struct SecondaryCameraRenderTask {
    using JobModel = Task::TaskModel<SecondaryCameraRenderTask>;
    void build(JobModel& task, const task::Varying&, task::Varying&) {
        const auto args = task.addJob<SecondaryCameraJob>("SecondaryCamera");
        task.addJob<RenderSecondView>("RenderSecondView", args);
    }
};

struct Host {
    RenderEngine engine;
    Args mainArgs{nullptr, 2.0f, 1, 0.25f};

    Host() {
        engine.addJob<SecondaryCameraRenderTask>("SecondaryCameraJob");
        engine.getContext()->args = &mainArgs;
    }
    SecondaryCameraJobConfig* config() {
        return engine.getRootConfig()->getConfig<SecondaryCameraJobConfig>("SecondaryCameraJob.SecondaryCamera");
    }
    RenderSecondView& view() {
        auto* task = static_cast<Task::TaskConcept*>(engine.getJobs()[1].getConcept().get());
        return std::static_pointer_cast<RenderSecondView::JobModel>(task->getJobs()[1].getConcept())->edit();
    }
};

} // namespace

class SecondaryCameraTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void constructedDefaults() {
        SecondaryCameraJob job;
        QVERIFY(job.getArgs());
        QVERIFY(!job.getArgs()->hasViewFrustum());
        QCOMPARE(job.getArgs()->_viewport, glm::ivec4(0, 0, 1, 1));
        QVERIFY(job.getAttachedEntityId().isNull());
        QVERIFY(job.getPortalEntranceEntityId().isNull());
        QCOMPARE(job.getPosition(), glm::vec3(0.0f));
        QCOMPARE(job.getOrientation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    }

    // The configuration reaches the job before its first run, and every run hands on the same
    // arguments object, refilled.
    void handsOnConfiguredArguments() {
        Host host;
        auto* config = host.config();
        QVERIFY(config);
        const QUuid entity = QUuid::createUuid();
        config->setProperty("attachedEntityId", entity);
        config->setProperty("position", QVariant::fromValue(glm::vec3(1.0f, 2.0f, 3.0f)));
        config->setProperty("vFoV", 90.0f);
        config->setProperty("farClipPlaneDistance", 50.0f);
        config->resetSizeSpectatorCamera(640, 320);
        host.engine.applyConfiguration();
        host.engine.run();

        const auto seen = host.view().seen;
        QVERIFY(seen);
        QCOMPARE(seen->_viewport, glm::ivec4(0, 0, 640, 320));
        QCOMPARE(seen->_renderMode, Args::SECONDARY_CAMERA_RENDER_MODE);
        QCOMPARE(seen->_sizeScale, 2.0f);
        QCOMPARE(seen->_boundaryLevelAdjust, 1);
        QCOMPARE(seen->_lodAngle, 0.25f);
        const auto& frustum = seen->getViewFrustum();
        QCOMPARE(frustum.getPosition(), glm::vec3(1.0f, 2.0f, 3.0f));
        QCOMPARE(frustum.getFieldOfView(), 90.0f);
        QCOMPARE(frustum.getAspectRatio(), 2.0f);
        // Read back from the projection matrix.
        QVERIFY(std::abs(frustum.getFarClip() - 50.0f) < 0.01f);

        config->setProperty("position", QVariant::fromValue(glm::vec3(-4.0f, 0.0f, 0.0f)));
        host.engine.applyConfiguration();
        host.engine.run();
        QCOMPARE(host.view().seen, seen);
        QCOMPARE(host.view().position, glm::vec3(-4.0f, 0.0f, 0.0f));
        // One frustum, replaced each run rather than stacked.
        QCOMPARE(seen->_viewFrustums.size(), size_t(1));
    }

    void refusedValues_data() {
        QTest::addColumn<QString>("property");
        QTest::addColumn<float>("value");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("fov 0") << "vFoV" << 0.0f;
        QTest::newRow("fov 180") << "vFoV" << 180.0f;
        QTest::newRow("fov NaN") << "vFoV" << nan;
        QTest::newRow("near 0") << "nearClipPlaneDistance" << 0.0f;
        QTest::newRow("near negative") << "nearClipPlaneDistance" << -1.0f;
        QTest::newRow("near NaN") << "nearClipPlaneDistance" << nan;
        QTest::newRow("far infinite") << "farClipPlaneDistance" << inf;
        QTest::newRow("far 0") << "farClipPlaneDistance" << 0.0f;
    }
    void refusedValues() {
        QFETCH(QString, property);
        QFETCH(float, value);
        SecondaryCameraJobConfig config;
        const float before = config.property(qPrintable(property)).toFloat();
        QSignalSpy dirty(&config, &SecondaryCameraJobConfig::dirty);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
        config.setProperty(qPrintable(property), value);
        QCOMPARE(config.property(qPrintable(property)).toFloat(), before);
        QCOMPARE(dirty.count(), 0);
    }

    void refusedTextureSizes_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("zero") << 0 << 100;
        QTest::newRow("negative") << 100 << -1;
        QTest::newRow("too wide") << SecondaryCameraJobConfig::MAX_TEXTURE_SIZE + 1 << 100;
    }
    void refusedTextureSizes() {
        QFETCH(int, width);
        QFETCH(int, height);
        SecondaryCameraJobConfig config;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
        config.resetSizeSpectatorCamera(width, height);
        QCOMPARE(config.textureWidth, 1024);
        QCOMPARE(config.textureHeight, 1024);
    }

    // Planes set one at a time may pass each other; the job keeps drawing with the last sound pair.
    void crossedPlanesKeepTheLens() {
        Host host;
        auto* config = host.config();
        config->setProperty("farClipPlaneDistance", 10.0f);
        host.engine.applyConfiguration();
        host.engine.run();
        config->setProperty("nearClipPlaneDistance", 20.0f);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not before the far one"));
        host.engine.applyConfiguration();
        host.engine.run();
        const auto& frustum = host.view().seen->getViewFrustum();
        QVERIFY(std::abs(frustum.getNearClip() - 0.1f) < 0.001f);
        QVERIFY(std::abs(frustum.getFarClip() - 10.0f) < 0.01f);
        QVERIFY(std::isfinite(frustum.getProjection()[0][0]));
    }

    // A consumer still holding the output keeps the arguments after the engine and its job are gone.
    void argumentsOutliveTheJob() {
        std::weak_ptr<Args> watched;
        std::shared_ptr<Args> kept;
        {
            Host host;
            host.engine.run();
            kept = host.view().seen;
            watched = kept;
            QVERIFY(kept);
        }
        QCOMPARE(kept.use_count(), 1L);
        kept.reset();
        QVERIFY(watched.expired());
    }
};

ZORB_TEST_MAIN(SecondaryCameraTests)
#include "SecondaryCameraTests.moc"
