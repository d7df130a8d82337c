#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QtTest>

#include "DebugDraw.h"
#include "PathUtils.h"
#include "PerformanceTimer.h"
#include "PhysicsDebugDraw.h"
#include "PhysicsTestFixtures.h"
#include "RegisteredMetaTypes.h"
#include "TestHome.h"

using namespace physics_test;

namespace {

constexpr float SUBSTEP = 1.0f / 90.0f;

// One frame as the application runs it: the post-step work only when the step ran.
void appFrame(PhysicsEngine& engine, float dt) {
    engine.stepSimulation(dt);
    if (engine.hasOutgoingChanges()) {
        engine.getCollisionEvents();
        engine.getChangedMotionStates();
        engine.dumpStatsIfNecessary();
    }
}

QString logsFile(const QString& name) {
    return PathUtils::appLocalDataFilePath(QStringLiteral("Logs")) + name;
}

QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class PhysicsStatsTests : public QObject {
    Q_OBJECT
private slots:
    void savedStatsListTheStepZones();
    void secondRequestWinsOnce();
    void nothingWithoutASubstep();
    void refusesPathsAndLinks_data();
    void refusesPathsAndLinks();
    void harvestFillsTimerRecords();
    void debugBits_data();
    void debugBits();
    void debugDrawingReachesTheRenderer();
};

void PhysicsStatsTests::savedStatsListTheStepZones() {
    EngineFixture fixture;
    fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(0.0f));
    fixture.engine->saveNextPhysicsStats(QStringLiteral("step-stats.txt"));
    appFrame(*fixture.engine, 2.0f * SUBSTEP);
    const QStringList lines = readLines(logsFile("step-stats.txt"));
    QVERIFY(!lines.isEmpty());
    const QRegularExpression first(QStringLiteral("^\\.\\.\\./stepSimulation = [0-9.e+-]+$"));
    QVERIFY2(first.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QVERIFY(lines.indexOf(QRegularExpression(
                QStringLiteral("^\\.\\.\\./\\.\\.\\./stepSimulationWithSubstepCallback = .*"))) >= 0);
    // Bullet's own zones arrive below ours.
    QVERIFY(lines.indexOf(QRegularExpression(QStringLiteral("^(\\.\\.\\./){3,}updateContactMap = .*"))) >= 0);
    QVERIFY(lines.indexOf(QRegularExpression(QStringLiteral("^(\\.\\.\\./){3,}internalSingleStepSimulation = .*"))) >=
            0);
}

void PhysicsStatsTests::secondRequestWinsOnce() {
    EngineFixture fixture;
    QFile::remove(logsFile("first.txt"));
    QFile::remove(logsFile("second.txt"));
    fixture.engine->saveNextPhysicsStats(QStringLiteral("first.txt"));
    fixture.engine->saveNextPhysicsStats(QStringLiteral("second.txt"));
    appFrame(*fixture.engine, SUBSTEP);
    QVERIFY(!QFile::exists(logsFile("first.txt")));
    QVERIFY(QFile::exists(logsFile("second.txt")));
    QFile::remove(logsFile("second.txt"));
    appFrame(*fixture.engine, SUBSTEP);
    QVERIFY(!QFile::exists(logsFile("second.txt")));
}

void PhysicsStatsTests::nothingWithoutASubstep() {
    EngineFixture fixture;
    QFile::remove(logsFile("later.txt"));
    fixture.engine->saveNextPhysicsStats(QStringLiteral("later.txt"));
    appFrame(*fixture.engine, 0.005f);
    QVERIFY(!QFile::exists(logsFile("later.txt")));
    appFrame(*fixture.engine, 0.007f);
    QVERIFY(QFile::exists(logsFile("later.txt")));
}

void PhysicsStatsTests::refusesPathsAndLinks_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("parent folder") << "../escape.txt";
    QTest::newRow("absolute path") << "/tmp/escape.txt";
    QTest::newRow("backslash") << "..\\escape.txt";
    QTest::newRow("empty") << "";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("planted link") << "link.txt";
}

void PhysicsStatsTests::refusesPathsAndLinks() {
    QFETCH(QString, name);
    EngineFixture fixture;
    const QString victim = QDir::homePath() + "/victim.txt";
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    QFile::remove(logsFile("link.txt"));
    QVERIFY(QFile::link(victim, logsFile("link.txt")));
    if (name != "link.txt") {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refusing to save physics statistics"));
    }
    fixture.engine->saveNextPhysicsStats(name);
    appFrame(*fixture.engine, SUBSTEP);
    QFile file(victim);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
    QVERIFY(!QFile::exists(QDir::homePath() + "/escape.txt"));
    QVERIFY(!QFile::exists("/tmp/escape.txt") ||
            QFileInfo("/tmp/escape.txt").lastModified().secsTo(QDateTime::currentDateTime()) > 60);
}

void PhysicsStatsTests::harvestFillsTimerRecords() {
    EngineFixture fixture;
    PerformanceTimer::setActive(true);
    fixture.engine->stepSimulation(SUBSTEP);
    fixture.engine->harvestPerformanceStats();
    const auto records = PerformanceTimer::getTimerRecords();
    QVERIFY(records.contains(QStringLiteral("physics/.../stepSimulation")));
    QVERIFY(records.contains(QStringLiteral("physics/.../.../stepSimulationWithSubstepCallback")));
    PerformanceTimer::setActive(false);
}

void PhysicsStatsTests::debugBits_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("bit");
    QTest::newRow("wireframe") << 0 << 0x1;
    QTest::newRow("bounding boxes") << 1 << 0x2;
    QTest::newRow("contact points") << 2 << 0x8;
    QTest::newRow("constraints") << 3 << 0x800;
    QTest::newRow("constraint limits") << 4 << 0x1000;
}

void PhysicsStatsTests::debugBits() {
    QFETCH(int, which);
    QFETCH(int, bit);
    EngineFixture fixture;
    PhysicsEngine& engine = *fixture.engine;
    const std::function<void(bool)> setters[] = {
        [&](bool on) { engine.setShowBulletWireframe(on); }, [&](bool on) { engine.setShowBulletAABBs(on); },
        [&](bool on) { engine.setShowBulletContactPoints(on); }, [&](bool on) { engine.setShowBulletConstraints(on); },
        [&](bool on) { engine.setShowBulletConstraintLimits(on); }};
    QCOMPARE(engine.getDebugDrawMode(), 0);
    setters[which](true);
    QCOMPARE(engine.getDebugDrawMode(), bit);
    const int other = which == 0 ? 0x2 : 0x1;
    engine.setShowBulletWireframe(other == 0x1);
    engine.setShowBulletAABBs(other == 0x2);
    setters[which](false);
    QCOMPARE(engine.getDebugDrawMode(), other);
    setters[which](true);
    engine.setShowBulletWireframe(false);
    engine.setShowBulletAABBs(false);
    setters[which](false);
    QCOMPARE(engine.getDebugDrawMode(), 0);
}

void PhysicsStatsTests::debugDrawingReachesTheRenderer() {
    EngineFixture fixture;
    fixture.add(boxInfo(glm::vec3(0.5f)), MOTION_TYPE_DYNAMIC, glm::vec3(0.0f));
    DebugDraw::instance().clearRays();
    fixture.engine->stepSimulation(SUBSTEP);
    QVERIFY(DebugDraw::instance().takeRays().isEmpty());
    fixture.engine->setShowBulletWireframe(true);
    fixture.engine->stepSimulation(SUBSTEP);
    const DebugDraw::Rays rays = DebugDraw::instance().takeRays();
    QCOMPARE(rays.size(), 12);
    QCOMPARE(rays[0].color.w, 1.0f);

    PhysicsDebugDraw drawer;
    drawer.drawContactPoint(btVector3(1, 2, 3), btVector3(0, 1, 0), -0.1f, 0, btVector3(1, 0, 0));
    const DebugDraw::Rays cross = DebugDraw::instance().takeRays();
    QCOMPARE(cross.size(), 3);
    QCOMPARE(cross[0].color, glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    QVERIFY(glm::distance(cross[0].end - cross[0].start, glm::vec3(0.0f, 0.2f, 0.0f)) < 1e-6f);
    QCOMPARE(cross[1].color, glm::vec4(1.0f));
    QTest::ignoreMessage(QtWarningMsg, "BULLET: oops");
    drawer.reportErrorWarning("oops");
}

ZORB_TEST_MAIN(PhysicsStatsTests)
#include "PhysicsStatsTests.moc"
