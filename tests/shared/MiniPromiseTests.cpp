#include <atomic>

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <MiniPromise.h>
#include <ThreadHelpers.h>

#include "LogCapture.h"
#include "TestHome.h"

using zorb::test::LogCapture;

namespace {
// Sets the state that settling a promise would.
class SettledPromise : public MiniPromise {
public:
    void set(bool rejected, bool resolved, int handlers, const QString& error, const QVariantMap& result) {
        withWriteLock([&] {
            _rejected = rejected;
            _resolved = resolved;
            _error = error;
            _result = result;
            for (int i = 0; i < handlers; ++i) {
                (i % 2 ? _onreject : _onfinally).append([](QString, QVariantMap) {});
            }
        });
    }
};

void stopThreadOf(QObject* object) {
    QPointer<QThread> thread = object->thread();
    QMetaObject::invokeMethod(object, "deleteLater");
    QTRY_VERIFY(thread.isNull());
}
} // namespace

class MiniPromiseTests : public QObject {
    Q_OBJECT
private slots:
    void state_data() {
        QTest::addColumn<bool>("rejected");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<int>("handlers");
        QTest::addColumn<QString>("state");
        QTest::newRow("fresh") << false << false << 0 << "unknown";
        QTest::newRow("one handler") << false << false << 1 << "pending";
        QTest::newRow("resolved") << false << true << 2 << "resolved";
        QTest::newRow("rejected") << true << false << 0 << "rejected";
        QTest::newRow("both") << true << true << 0 << "rejected";
    }
    void state() {
        QFETCH(bool, rejected);
        QFETCH(bool, resolved);
        QFETCH(int, handlers);
        QFETCH(QString, state);
        SettledPromise promise;
        promise.set(rejected, resolved, handlers, "bad", {{"k", 3}});
        QCOMPARE(promise.property("state").toString(), state);
        QCOMPARE(promise.getPendingHandlerCount(), handlers);
        QCOMPARE(promise.property("error").toString(), QStringLiteral("bad"));
        QCOMPARE(promise.property("result").toMap(), (QVariantMap{{"k", 3}}));
    }

    void runsAtOnceOnItsOwnThread() {
        MiniPromise promise;
        bool ran = false;
        promise.executeOnPromiseThread([&] { ran = true; });
        QVERIFY(ran);
    }

    void runsLaterOnItsThreadInOrder() {
        auto promise = std::make_shared<MiniPromise>();
        moveToNewNamedThread(promise.get(), QStringLiteral("Promise"));
        QThread* promiseThread = promise->thread();
        QPointer<QThread> ended = promiseThread;
        QMutex lock;
        QList<int> order;
        QList<QThread*> threads;
        for (int i = 0; i < 5; ++i) {
            promise->executeOnPromiseThread([&, i] {
                QMutexLocker locker(&lock);
                order << i;
                threads << QThread::currentThread();
            });
        }
        // Only the queued calls hold the promise now; it lives until they have run.
        std::weak_ptr<MiniPromise> watch = promise;
        promise.reset();
        QTRY_COMPARE(order, (QList<int>{0, 1, 2, 3, 4}));
        for (QThread* thread : threads) {
            QCOMPARE(thread, promiseThread);
        }
        // Then it dies, and its thread with it.
        QTRY_VERIFY(watch.expired());
        QTRY_VERIFY(ended.isNull());
    }

    void callOnAPromiseNoPointerHoldsIsDropped() {
        auto* promise = new MiniPromise();
        moveToNewNamedThread(promise, QStringLiteral("Loose"));
        LogCapture capture;
        std::atomic<bool> ran{false};
        promise->executeOnPromiseThread([&] { ran = true; });
        QCOMPARE(capture.texts("zorb.shared").size(), 1);
        QVERIFY(capture.texts("zorb.shared").first().contains("not shared-owned"));
        QSemaphore flushed;
        QMetaObject::invokeMethod(promise, [&] { flushed.release(); });
        QVERIFY(flushed.tryAcquire(1, 5000));
        QVERIFY(!ran);
        stopThreadOf(promise);
    }
    void resolvingTwiceRunsHandlersAgainWithMergedResult() {
        auto promise = makePromise("twice");
        QList<QVariantMap> resolved;
        QStringList settled;
        promise->then([&](QString, QVariantMap result) { resolved << result; });
        promise->finally([&](QString error, QVariantMap) { settled << error; });
        promise->fail([&](QString, QVariantMap) { QFAIL("not rejected"); });
        QCOMPARE(promise->getStateString(), QString("pending"));
        promise->resolve(QVariantMap{{"a", 1}, {"b", 2}});
        promise->resolve(QVariantMap{{"b", 3}});
        QCOMPARE(resolved.size(), 2);
        QCOMPARE(resolved.last(), (QVariantMap{{"a", 1}, {"b", 3}}));
        QCOMPARE(settled.size(), 2);
        QCOMPARE(promise->getStateString(), QString("resolved"));
    }

    void rejectAfterResolveKeepsBothFlags() {
        auto promise = makePromise("both");
        promise->resolve(QVariantMap{{"x", 1}});
        QString rejectedWith;
        promise->fail([&](QString error, QVariantMap) { rejectedWith = error; });
        promise->reject("bad");
        QCOMPARE(rejectedWith, QString("bad"));
        QVERIFY(promise->isResolved());
        QVERIFY(promise->isRejected());
        QCOMPARE(promise->getStateString(), QString("rejected"));
    }

    void settleChoosesByErrorText_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("state");
        QTest::newRow("empty resolves") << QString() << "resolved";
        QTest::newRow("text rejects") << QString("oops") << "rejected";
    }
    void settleChoosesByErrorText() {
        QFETCH(QString, error);
        QFETCH(QString, state);
        auto promise = makePromise();
        promise->settle(error, {});
        QCOMPARE(promise->getStateString(), state);
    }

    void handlerAddedAfterSettlingRunsAtOnce() {
        auto promise = makePromise();
        promise->reject("late", {{"k", "v"}});
        QVariantMap seen;
        promise->finally([&](QString, QVariantMap result) { seen = result; });
        QCOMPARE(seen, (QVariantMap{{"k", "v"}}));
        bool thenRan = false;
        promise->then([&](QVariantMap) { thenRan = true; });
        QVERIFY(!thenRan);
    }

    void forwardingAndSeeding() {
        auto first = makePromise("first");
        auto second = makePromise("second");
        first->then(second);
        first->fail(second);
        second->seedResult({{"seeded", 1}, {"value", "old"}});
        first->resolve(QVariantMap{{"value", "new"}});
        QCOMPARE(second->getStateString(), QString("resolved"));
        QCOMPARE(second->getResult(), (QVariantMap{{"seeded", 1}, {"value", "new"}}));
        second->seedResult({{"value", "ignored"}, {"extra", true}});
        QCOMPARE(second->getResult()["value"].toString(), QString("new"));
        QVERIFY(second->getResult()["extra"].toBool());
    }

    void handlersRunOnThePromisesThread() {
        QThread worker;
        worker.start();
        auto promise = makePromise("home");
        std::atomic<QThread*> ranOn{nullptr};
        promise->then([&](QString, QVariantMap) { ranOn = QThread::currentThread(); });
        QMetaObject::invokeMethod(&worker, [promise] { promise->resolve(QVariantMap{{"from", "worker"}}); });
        QTRY_COMPARE(ranOn.load(), QThread::currentThread());
        worker.quit();
        worker.wait();
    }

    void destroyingAPendingPromiseWarns() {
        LogCapture capture;
        {
            auto promise = makePromise("forgotten");
            promise->then([](QString, QVariantMap) {});
        }
        const QString text = capture.texts().join("\n");
        QVERIFY(text.contains("MiniPromise::~MiniPromise -- destroying pending promise:"));
        QVERIFY(text.contains("forgotten"));
        LogCapture quiet;
        { auto unused = makePromise("never used"); }
        QVERIFY(quiet.texts().isEmpty());
    }
};

ZORB_TEST_MAIN(MiniPromiseTests)
#include "MiniPromiseTests.moc"
