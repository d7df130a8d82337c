// The workload space: id allocation, the proxy lifecycle through transaction frames, the merge
// order of queued transactions, classification against views, copies, and threads enqueuing.

#include <cstring>
#include <thread>

#include <QtTest/QtTest>

#include "TestHome.h"
#include "workload/Space.h"

using namespace workload;

namespace {

struct TestSpace : Space {
    void setNumAllocated(int32_t count) { _numAllocatedIDs = count; }
};

void apply(Space& space, const Transaction& transaction) {
    space.enqueueTransaction(transaction);
    space.enqueueFrame();
    space.processTransactionQueue();
}

// A view whose three regions are centred spheres of the given radii at the given point.
View viewAt(const glm::vec3& origin, float r1, float r2, float r3) {
    View view;
    view.origin = glm::vec4(origin, 0.5f);
    const glm::vec2 pairs[3] = {{r1, r1}, {r2, r2}, {r3, r3}};
    view.setRegionBackFronts(pairs);
    return view;
}

} // namespace

class SpaceTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void allocationReusesLastFreedAndRunsOut() {
        TestSpace space;
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(space.allocateID(), i);
        }
        Transaction transaction;
        transaction.remove(3);
        transaction.remove(7);
        apply(space, transaction);
        QCOMPARE(space.allocateID(), 7);
        QCOMPARE(space.allocateID(), 3);
        QCOMPARE(space.allocateID(), 8);

        TestSpace full;
        full.setNumAllocated(Collection::MAX_NUM_IDS - 1);
        QCOMPARE(full.allocateID(), Collection::MAX_NUM_IDS - 1);
        QCOMPARE(full.allocateID(), -1);
        QCOMPARE(full.allocateID(), -1);
        QVERIFY(full.isAllocatedID(Collection::MAX_NUM_IDS - 1));
        QVERIFY(!full.isAllocatedID(Collection::MAX_NUM_IDS));
    }

    void proxyLifecycle() {
        Space space;
        const auto id = space.allocateID();
        const auto never = space.allocateID();
        QCOMPARE(space.getRegion(id), uint8_t(5));
        QCOMPARE(space.getRegion(1000), uint8_t(5));
        QCOMPARE(space.getRegion(-1), uint8_t(5));

        auto owner = std::make_shared<int>(42);
        {
            Transaction reset;
            reset.reset(id, Sphere(0.0f, 0.0f, 0.0f, 1.0f), Owner(owner));
            apply(space, reset);
        }
        QCOMPARE(space.getRegion(id), uint8_t(4));
        QCOMPARE(space.getOwner(id).get<int>(), owner);
        QVERIFY(!space.getOwner(id).get<float>());

        space.setViews({viewAt(glm::vec3(0.0f), 5.0f, 10.0f, 20.0f)});
        Space::Changes changes;
        space.classifyProxies(changes);
        QCOMPARE(space.getRegion(id), uint8_t(0));
        // Allocated but never reset: skipped, no change.
        QCOMPARE(space.getRegion(never), uint8_t(5));
        QCOMPARE(int(changes.size()), 1);
        QCOMPARE(changes[0].proxyId, uint32_t(id));
        QCOMPARE(changes[0].prevRegion, uint8_t(4));
        changes.clear();
        space.classifyProxies(changes);
        QVERIFY(changes.empty());

        Transaction removal;
        removal.remove(id);
        apply(space, removal);
        QCOMPARE(space.getRegion(id), uint8_t(5));
        QVERIFY(space.getOwner(id).isNull());
        QCOMPARE(owner.use_count(), 1L);
        space.classifyProxies(changes);
        QVERIFY(changes.empty());
    }

    // Resets of every queued transaction land before any removal, and updates after the resets.
    void frameMergeOrder() {
        Space space;
        const auto a = space.allocateID();
        const auto b = space.allocateID();
        Transaction first, second, third;
        first.remove(a);
        first.update(b, Sphere(9.0f, 0.0f, 0.0f, 1.0f));
        second.reset(b, Sphere(1.0f, 0.0f, 0.0f, 1.0f), Owner());
        third.reset(a, Sphere(0.0f), Owner());
        space.enqueueTransaction(first);
        space.enqueueTransaction(second);
        space.enqueueTransaction(third);
        QCOMPARE(space.enqueueFrame(), 1u);
        space.processTransactionQueue();
        QCOMPARE(space.getRegion(a), uint8_t(5));
        QCOMPARE(space.getRegion(b), uint8_t(4));
        Proxy::Vector copied;
        QCOMPARE(space.copySelectedProxies(copied, {b}), 1);
        QCOMPARE(copied[0].sphere.x, 9.0f);
        // Freed in that frame, handed out again only now.
        QCOMPARE(space.allocateID(), a);
    }

    void outOfRangeIdsAreSkipped() {
        Space space;
        const auto id = space.allocateID();
        Transaction transaction;
        transaction.reset(id, Sphere(1.0f), Owner());
        transaction.reset(5, Sphere(1.0f), Owner());
        transaction.reset(-1, Sphere(1.0f), Owner());
        transaction.update(500, Sphere(1.0f));
        transaction.remove(std::vector<int32_t>{-3, 99});
        apply(space, transaction);
        QCOMPARE(space.getRegion(id), uint8_t(4));
        QCOMPARE(space.getRegion(5), uint8_t(5));
        QCOMPARE(space.allocateID(), 1);
    }

    void classification_data() {
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("radius");
        QTest::addColumn<bool>("withViews");
        QTest::addColumn<int>("region");
        // View A at the origin (R1 1, R2 2, R3 10); view B at x = 20 (R1 3, R2 4, R3 5).
        QTest::newRow("inside R1 of A") << 0.5f << 0.1f << true << 0;
        QTest::newRow("R3 of A and R1 of B") << 14.0f << 4.5f << true << 0;
        QTest::newRow("touching R3 of A") << 11.0f << 1.0f << true << 3;
        QTest::newRow("overlapping R3 of A") << 11.0f << 1.01f << true << 2;
        QTest::newRow("R2 of A only") << 2.5f << 0.6f << true << 1;
        QTest::newRow("outside everything") << -50.0f << 1.0f << true << 3;
        QTest::newRow("no views") << 0.0f << 1.0f << false << 3;
    }
    void classification() {
        QFETCH(float, x);
        QFETCH(float, radius);
        QFETCH(bool, withViews);
        QFETCH(int, region);
        Space space;
        const auto id = space.allocateID();
        Transaction transaction;
        transaction.reset(id, Sphere(x, 0.0f, 0.0f, radius), Owner());
        apply(space, transaction);
        if (withViews) {
            space.setViews(
                {viewAt(glm::vec3(0.0f), 1.0f, 2.0f, 10.0f), viewAt(glm::vec3(20.0f, 0, 0), 3.0f, 4.0f, 5.0f)});
        }
        Space::Changes changes;
        space.classifyProxies(changes);
        QCOMPARE(int(space.getRegion(id)), region);
        QCOMPARE(int(changes.size()), 1);
        QCOMPARE(int(changes[0].region), region);
    }

    void regionSpheresFollowBackAndFront() {
        View view;
        view.origin = glm::vec4(1.0f, 2.0f, 3.0f, 0.5f);
        const glm::vec2 pairs[3] = {{100.0f, 1600.0f}, {2.0f, 0.0f}, {5.0f, 5.0f}};
        view.setRegionBackFronts(pairs);
        QCOMPARE(view.regions[0], glm::vec4(1.0f, 2.0f, 3.0f - 750.0f, 850.0f));
        QCOMPARE(view.regions[1], glm::vec4(1.0f, 2.0f, 4.0f, 1.0f));
        QCOMPARE(view.regions[2], glm::vec4(1.0f, 2.0f, 3.0f, 5.0f));
        QCOMPARE(view.getRegionBackFront(2), glm::vec2(5.0f, 5.0f));
    }

    void copies() {
        Space space;
        for (int i = 0; i < 3; ++i) {
            space.allocateID();
        }
        Transaction transaction;
        transaction.reset(1, Sphere(1.0f, 2.0f, 3.0f, 4.0f), Owner());
        apply(space, transaction);
        std::vector<Proxy> all(1000);
        std::memset(static_cast<void*>(all.data()), 0xAB, all.size() * sizeof(Proxy));
        const auto count = space.copyProxies(all.data(), int32_t(all.size()));
        QCOMPARE(count, 3 + Space::GROWTH);
        QCOMPARE(all[1].sphere, Sphere(1.0f, 2.0f, 3.0f, 4.0f));
        QCOMPARE(all[2].region, uint8_t(5));
        // Records go to a GPU buffer as they are: nothing uninitialised travels with them.
        for (int i = 0; i < count; ++i) {
            for (const auto byte : all[size_t(i)].reserved) {
                QCOMPARE(byte, uint8_t(0));
            }
        }
        QCOMPARE(space.copyProxies(all.data(), 2), 2);

        Proxy::Vector selected;
        QCOMPARE(space.copySelectedProxies(selected, {1, 7, 3, -1, 0}), 2);
        QCOMPARE(selected[0].sphere.w, 4.0f);
        QCOMPARE(selected[1].region, uint8_t(5));

        space.clear();
        QCOMPARE(space.getNumAllocatedIDs(), 0);
        QCOMPARE(space.copyProxies(all.data(), 10), 0);
        QCOMPARE(space.allocateID(), 0);
    }

    // Threads enqueue resets while this thread merges and applies frames: every reset lands.
    void transactionsFromThreads() {
        Space space;
        constexpr int THREADS = 8;
        constexpr int PER_THREAD = 200;
        std::vector<int32_t> ids;
        for (int i = 0; i < THREADS * PER_THREAD; ++i) {
            ids.push_back(space.allocateID());
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&space, &ids, t] {
                for (int i = 0; i < PER_THREAD; ++i) {
                    Transaction transaction;
                    transaction.reset(ids[size_t(t * PER_THREAD + i)], Sphere(float(i)), Owner());
                    space.enqueueTransaction(std::move(transaction));
                }
            });
        }
        for (int i = 0; i < 50; ++i) {
            space.enqueueFrame();
            space.processTransactionQueue();
        }
        for (auto& thread : threads) {
            thread.join();
        }
        space.enqueueFrame();
        space.processTransactionQueue();
        for (const auto id : ids) {
            QCOMPARE(space.getRegion(id), uint8_t(4));
        }
    }
};

ZORB_TEST_MAIN(SpaceTests)
#include "SpaceTests.moc"
