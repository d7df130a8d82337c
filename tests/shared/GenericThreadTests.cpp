#include <pthread.h>

#include <atomic>
#include <thread>

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <GenericQueueThread.h>
#include <GenericThread.h>

#include "TestHome.h"

namespace {
// Counts every hook, and stops after a set number of passes.
class CountingWorker : public GenericThread {
public:
    explicit CountingWorker(int passesBeforeStop = -1) : _passesBeforeStop(passesBeforeStop) {}
    bool process() override {
        const int pass = ++processCalls;
        processThread = QThread::currentThread();
        return _passesBeforeStop < 0 || pass < _passesBeforeStop;
    }
    void setup() override {
        ++setupCalls;
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        setupThreadName = name;
    }
    void terminating() override { ++terminatingCalls; }
    void aboutToTerminate() override { ++aboutToTerminateCalls; }

    std::atomic<int> processCalls{0};
    std::atomic<int> setupCalls{0};
    std::atomic<int> terminatingCalls{0};
    std::atomic<int> aboutToTerminateCalls{0};
    std::atomic<QThread*> processThread{nullptr};
    QByteArray setupThreadName;

private:
    int _passesBeforeStop;
};

class Collector : public GenericQueueThread<int> {
public:
    explicit Collector(int wait = 1000) : _wait(wait) {}
    int maxWait() override { return _wait; }
    bool processQueueItems(const QList<int>& items) override {
        QMutexLocker lock(&batchesLock);
        batches.append(items);
        return true;
    }
    void handOver(int item) {
        lock();
        queueItem(item);
        unlock();
        wakeItemsAvailable();
    }
    QList<QList<int>> takenBatches() {
        QMutexLocker lock(&batchesLock);
        return batches;
    }

    QMutex batchesLock;
    QList<QList<int>> batches;

private:
    int _wait;
};
} // namespace

class GenericThreadTests : public QObject {
    Q_OBJECT
private slots:
    void unthreadedWorkerIsDrivenByItsOwner() {
        CountingWorker worker;
        worker.initialize(false);
        QCOMPARE(worker.setupCalls.load(), 1);
        QVERIFY(!worker.isThreaded());
        worker.threadRoutine();
        worker.threadRoutine();
        QCOMPARE(worker.processCalls.load(), 2);
        QCOMPARE(worker.processThread.load(), QThread::currentThread());
        worker.terminate();
        QCOMPARE(worker.terminatingCalls.load(), 1);
        QCOMPARE(worker.aboutToTerminateCalls.load(), 0);
        QCOMPARE(worker.setupCalls.load(), 1);
        QCOMPARE(worker.processCalls.load(), 2);
    }

    void neverInitializedWorkerOnlyTerminates() {
        CountingWorker worker;
        worker.terminate();
        QCOMPARE(worker.terminatingCalls.load(), 1);
        QCOMPARE(worker.setupCalls.load(), 0);
        QCOMPARE(worker.aboutToTerminateCalls.load(), 0);
    }

    void processReturningFalseEndsTheThread() {
        CountingWorker worker(3);
        worker.setObjectName(QStringLiteral("Counter"));
        QSignalSpy started(&worker, &GenericThread::started);
        QSignalSpy finished(&worker, &GenericThread::finished);
        worker.initialize(true, QThread::LowPriority);
        QVERIFY(finished.wait(5000));
        QCOMPARE(started.count(), 1);
        QCOMPARE(worker.setupCalls.load(), 1);
        QCOMPARE(worker.processCalls.load(), 3);
        QCOMPARE(worker.terminatingCalls.load(), 1);
        QVERIFY(worker.processThread.load() != QThread::currentThread());
        // "Generic thread " already fills the kernel's 15 bytes, so the object name is cut off.
        QCOMPARE(worker.setupThreadName, QByteArray("Generic thread "));
        worker.terminate();
        QCOMPARE(worker.terminatingCalls.load(), 1);
        QCOMPARE(worker.aboutToTerminateCalls.load(), 1);
    }

    void queuedCallsRunBetweenPasses() {
        Collector worker(10);
        worker.initialize(true);
        std::atomic<QThread*> ranOn{nullptr};
        QMetaObject::invokeMethod(&worker, [&] { ranOn = QThread::currentThread(); });
        QTRY_VERIFY(ranOn.load() != nullptr);
        QVERIFY(ranOn.load() != QThread::currentThread());
        worker.terminate();
    }

    void itemsFromSeveralThreadsArriveInOneBatch() {
        Collector worker;
        worker.initialize(false);
        int next = 0;
        for (int producer = 0; producer < 4; ++producer) {
            std::thread thread([&] {
                for (int i = 0; i < 5; ++i) {
                    worker.handOver(next++);
                }
            });
            thread.join();
        }
        worker.threadRoutine();
        QList<int> expected;
        for (int i = 0; i < 20; ++i) {
            expected << i;
        }
        QCOMPARE(worker.takenBatches(), QList<QList<int>>{expected});
    }

    void threadedQueueHandsItemsOverAndStops() {
        Collector worker;
        QSignalSpy finished(&worker, &GenericThread::finished);
        worker.initialize(true);
        // Whether the wake lands before or during the worker's wait, the item arrives.
        worker.handOver(7);
        QTRY_COMPARE(worker.takenBatches(), QList<QList<int>>{QList<int>{7}});
        worker.terminate();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!worker.isRunning());
        // With a stop requested an empty pass ends the loop.
        QVERIFY(!worker.process());
    }

    void emptyPassWaitsAndKeepsRunning() {
        Collector worker(20);
        worker.initialize(false);
        QVERIFY(worker.process());
        QVERIFY(worker.takenBatches().isEmpty());
    }
};

ZORB_TEST_MAIN(GenericThreadTests)
#include "GenericThreadTests.moc"
