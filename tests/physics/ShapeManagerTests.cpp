#include <QtCore/QThreadPool>
#include <QtTest/QtTest>

#include <BulletCollision/CollisionShapes/btBoxShape.h>

#include "ShapeInfo.h"
#include "ShapeManager.h"
#include "TestHome.h"

namespace {

ShapeInfo box(float size) {
    ShapeInfo info;
    info.setParams(SHAPE_TYPE_BOX, glm::vec3(size));
    return info;
}

ShapeInfo mesh(float size, bool valid = true) {
    ShapeInfo info;
    info.setParams(SHAPE_TYPE_STATIC_MESH, glm::vec3(size));
    info.setPointCollection({{{0, 0, 0}, {size, 0, 0}, {0, 0, size}, {size, 0, size}}});
    info.setTriangleIndices(valid ? QVector<int32_t>{0, 1, 2, 2, 1, 3} : QVector<int32_t>{0, 1, 7});
    return info;
}

bool waitForDeliveries(const ShapeManager& manager, uint32_t count) {
    QElapsedTimer timer;
    timer.start();
    while (manager.deliveryCount() < count && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return manager.deliveryCount() >= count;
}

} // namespace

class ShapeManagerTests : public QObject {
    Q_OBJECT
private slots:
    void sharesAndCountsReferences();
    void ringRevivesThenEvicts();
    void noneAndForeignShapes();
    void staticMeshBuildsOnThePool();
    void failedMeshLeavesNoEntry();
    void undeliveredOrphansAreRingedAfterASecond();
    void purgeKeepsHeldShapes();
};

void ShapeManagerTests::sharesAndCountsReferences() {
    ShapeManager manager;
    const btCollisionShape* first = manager.acquireShape(box(1.0f));
    const btCollisionShape* second = manager.acquireShape(box(1.0f));
    QVERIFY(first);
    QCOMPARE(second, first);
    QCOMPARE(manager.getShapeReferenceCount(first), 2);
    QVERIFY(manager.acquireShape(box(2.0f)) != first);
    QVERIFY(manager.releaseShape(first));
    QVERIFY(manager.releaseShape(first));
    QCOMPARE(manager.getShapeReferenceCount(first), 0);
    QCOMPARE(manager.getNumGarbage(), 1);
    QVERIFY(!manager.releaseShape(first));
    QCOMPARE(manager.getNumGarbage(), 1);
    QCOMPARE(manager.acquireShapeByKey(box(1.0f).getHash()), first);
    QCOMPARE(manager.getShapeReferenceCount(first), 1);
}

void ShapeManagerTests::ringRevivesThenEvicts() {
    ShapeManager manager;
    const ShapeInfo firstInfo = box(0.5f);
    const btCollisionShape* first = manager.acquireShape(firstInfo);
    manager.releaseShape(first);
    QCOMPARE(manager.acquireShape(firstInfo), first);
    QCOMPARE(manager.getShapeReferenceCount(first), 1);
    manager.releaseShape(first);

    // 255 more fill the ring; the 256th pushes the first out.
    for (int i = 1; i < ShapeManager::MAX_RING_SIZE; ++i) {
        manager.releaseShape(manager.acquireShape(box(1.0f + i * 0.01f)));
    }
    QVERIFY(manager.hasKey(firstInfo.getHash()));
    QCOMPARE(manager.getNumGarbage(), ShapeManager::MAX_RING_SIZE);
    manager.releaseShape(manager.acquireShape(box(10.0f)));
    QVERIFY(!manager.hasKey(firstInfo.getHash()));
    QCOMPARE(manager.getNumShapes(), ShapeManager::MAX_RING_SIZE);

    // A ringed key acquired again is only forgotten by the ring, not destroyed.
    const btCollisionShape* held = manager.acquireShape(box(1.01f));
    for (int i = 0; i < ShapeManager::MAX_RING_SIZE; ++i) {
        manager.releaseShape(manager.acquireShape(box(20.0f + i * 0.01f)));
    }
    QVERIFY(manager.hasKey(box(1.01f).getHash()));
    QCOMPARE(manager.getShapeReferenceCount(held), 1);
}

void ShapeManagerTests::noneAndForeignShapes() {
    ShapeManager manager;
    ShapeInfo none;
    QVERIFY(!manager.acquireShape(none));
    QCOMPARE(manager.requestCount(), 0u);
    QCOMPARE(manager.getNumShapes(), 0);
    btBoxShape foreign(btVector3(1, 1, 1));
    QVERIFY(!manager.releaseShape(&foreign));
    QVERIFY(!manager.releaseShape(nullptr));
}

void ShapeManagerTests::staticMeshBuildsOnThePool() {
    ShapeManager manager;
    const ShapeInfo info = mesh(2.0f);
    QVERIFY(!manager.acquireShape(info));
    QCOMPARE(manager.requestCount(), 1u);
    QCOMPARE(manager.getNumPending(), 1);
    QVERIFY(!manager.acquireShape(info));
    QCOMPARE(manager.requestCount(), 2u);
    QCOMPARE(manager.getNumPending(), 1);
    QVERIFY(waitForDeliveries(manager, 1));
    QCOMPARE(manager.deliveryCount(), 1u);
    QVERIFY(manager.hasKey(info.getHash()));
    QCOMPARE(manager.getNumPending(), 0);
    const btCollisionShape* shape = manager.acquireShape(info);
    QVERIFY(shape);
    QCOMPARE(shape->getShapeType(), int(TRIANGLE_MESH_SHAPE_PROXYTYPE));
    QCOMPARE(manager.getShapeReferenceCount(shape), 1);

    // The recycled worker builds the next mesh.
    QVERIFY(!manager.acquireShape(mesh(3.0f)));
    QVERIFY(waitForDeliveries(manager, 2));
    QVERIFY(manager.hasKey(mesh(3.0f).getHash()));
}

void ShapeManagerTests::failedMeshLeavesNoEntry() {
    ShapeManager manager;
    const ShapeInfo bad = mesh(1.0f, false);
    QVERIFY(!manager.acquireShape(bad));
    QVERIFY(waitForDeliveries(manager, 1));
    QVERIFY(!manager.hasKey(bad.getHash()));
    QCOMPARE(manager.getNumPending(), 0);
    QVERIFY(!manager.acquireShape(bad));
    QCOMPARE(manager.getNumPending(), 1);
    QVERIFY(waitForDeliveries(manager, 2));
}

void ShapeManagerTests::undeliveredOrphansAreRingedAfterASecond() {
    ShapeManager manager;
    int64_t now = 1000;
    manager.setSteadyClock([&now] { return now; });
    const int64_t second = 1000000000;

    now += 1;
    manager.acquireShape(mesh(1.0f));
    QVERIFY(waitForDeliveries(manager, 1));
    QCOMPARE(manager.getNumGarbage(), 0);

    now += second / 2;
    manager.acquireShape(mesh(2.0f));
    QVERIFY(waitForDeliveries(manager, 2));
    QCOMPARE(manager.getNumGarbage(), 0);

    // A delivery more than a second after the first rings it: nobody asked for it again.
    now += second;
    manager.acquireShape(mesh(3.0f));
    QVERIFY(waitForDeliveries(manager, 3));
    QCOMPARE(manager.getNumGarbage(), 1);
    QVERIFY(manager.hasKey(mesh(1.0f).getHash()));

    // An orphan acquired meanwhile is not ringed.
    QVERIFY(manager.acquireShape(mesh(3.0f)));
    now += 2 * second;
    manager.acquireShape(mesh(4.0f));
    QVERIFY(waitForDeliveries(manager, 4));
    QCOMPARE(manager.getNumGarbage(), 2);
}

void ShapeManagerTests::purgeKeepsHeldShapes() {
    ShapeManager manager;
    const btCollisionShape* held = manager.acquireShape(box(1.0f));
    manager.releaseShape(manager.acquireShape(box(2.0f)));
    manager.releaseShape(manager.acquireShape(box(3.0f)));
    QCOMPARE(manager.getNumShapes(), 3);
    manager.purgeUnused();
    QCOMPARE(manager.getNumShapes(), 1);
    QCOMPARE(manager.getNumGarbage(), 0);
    QCOMPARE(manager.getShapeReferenceCount(held), 1);
}

ZORB_TEST_MAIN(ShapeManagerTests)
#include "ShapeManagerTests.moc"
