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
};

ZORB_TEST_MAIN(MiniPromiseTests)
#include "MiniPromiseTests.moc"
