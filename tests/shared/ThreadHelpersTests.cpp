#include <pthread.h>

#include <thread>

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <DependencyManager.h>
#include <ThreadHelpers.h>
#include <Tracer.h>

#include "LogCapture.h"
#include "TestHome.h"

using zorb::test::LogCapture;

namespace {
QByteArray nameOfThread(pthread_t thread) {
    char buffer[64] = {};
    pthread_getname_np(thread, buffer, sizeof(buffer));
    return QByteArray(buffer);
}

// Something with an invokable method, for blocking calls to reach.
class Target : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE int doubled(int value) {
        callThread = QThread::currentThread();
        return value * 2;
    }
    QThread* callThread{nullptr};
};

// A thread that runs one blocking call on request, from a thread of its own.
class Caller : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void callTarget(Target* target) {
        int result = 0;
        ok = blockingInvokeMethod("Caller::callTarget", target, "doubled", Q_RETURN_ARG(int, result), Q_ARG(int, 21));
        value = result;
        done.release();
    }
    bool ok{false};
    int value{0};
    QSemaphore done;
};

QString documentsFile(const QString& name) {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/" + name;
}

void stopThreadOf(QObject* object) {
    QPointer<QThread> thread = object->thread();
    delete object;
    QTRY_VERIFY(thread.isNull());
}
// Qt asks the application whether to fold a posted event into one already queued for the same
// receiver while it holds the receiving thread's queue lock: this one can stop there on request.
class QueueHoldingApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    std::atomic<bool> holdQueue{false};
    QSemaphore queueHeld;
    QSemaphore releaseQueue;

protected:
    bool compressEvent(QEvent* event, QObject* receiver, QPostEventList* events) override {
        if (holdQueue.exchange(false)) {
            queueHeld.release();
            releaseQueue.acquire();
        }
        return QCoreApplication::compressEvent(event, receiver, events);
    }
};
} // namespace

class ThreadHelpersTests : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        QLoggingCategory::setFilterRules(QString());
        DependencyManager::destroy<tracing::Tracer>();
    }

    void debuggerNameFitsTheKernelLimit_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("short") << QByteArray("short") << QByteArray("short");
        QTest::newRow("exactly 15") << QByteArray("123456789012345") << QByteArray("123456789012345");
        QTest::newRow("long") << QByteArray("Generic thread LogFileWriter") << QByteArray("Generic thread ");
        // 14 ASCII bytes, then a two-byte character straddling the limit: it goes whole.
        QTest::newRow("utf-8 straddles") << QByteArray("abcdefghijklmn\xc3\xa9xyz") << QByteArray("abcdefghijklmn");
        QTest::newRow("utf-8 fits") << QByteArray("abcdefghijklm\xc3\xa9xyz") << QByteArray("abcdefghijklm\xc3\xa9");
        QTest::newRow("three-byte") << QByteArray("abcdefghijkl\xe2\x82\xacxyz")
                                    << QByteArray("abcdefghijkl\xe2\x82\xac");
        QTest::newRow("three-byte cut") << QByteArray("abcdefghijklm\xe2\x82\xacxyz") << QByteArray("abcdefghijklm");
    }
    void debuggerNameFitsTheKernelLimit() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, expected);
        QByteArray seen;
        std::thread worker([&] {
            setThreadNameForDebugger(name.constData());
            seen = nameOfThread(pthread_self());
        });
        worker.join();
        QCOMPARE(seen, expected);
    }

    void namedThread_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("priority");
        QTest::addColumn<QByteArray>("debuggerName");
        QTest::newRow("named") << "Worker" << int(QThread::InheritPriority) << QByteArray("Zorb_Worker");
        QTest::newRow("low priority") << "Audio" << int(QThread::LowPriority) << QByteArray("Zorb_Audio");
        // No name, no debugger name: the thread keeps the one it inherited.
        QTest::newRow("empty") << QString() << int(QThread::InheritPriority) << QByteArray();
    }
    void namedThread() {
        QFETCH(QString, name);
        QFETCH(int, priority);
        QFETCH(QByteArray, debuggerName);
        auto* object = new QObject();
        QThread* preStartThread = nullptr;
        QThread* startThread = nullptr;
        QByteArray startName;
        QSemaphore started;
        moveToNewNamedThread(
            object, name, [&](QThread* thread) { preStartThread = thread; },
            [&] {
                startThread = QThread::currentThread();
                startName = nameOfThread(pthread_self());
                started.release();
            },
            QThread::Priority(priority));
        QVERIFY(started.tryAcquire(1, 5000));
        QCOMPARE(object->thread(), preStartThread);
        QCOMPARE(startThread, preStartThread);
        QCOMPARE(preStartThread->objectName(), name);
        if (!debuggerName.isEmpty()) {
            QCOMPARE(startName, debuggerName);
        } else {
            QVERIFY2(!startName.startsWith("Zorb_"), startName.constData());
        }
        QCOMPARE(int(preStartThread->priority()), priority);
        // The thread lives as long as its object, then deletes itself.
        stopThreadOf(object);
    }

    void shortFormsStillStartAndName() {
        auto* object = new QObject();
        QSemaphore started;
        moveToNewNamedThread(object, QStringLiteral("Short"), [&] { started.release(); });
        QVERIFY(started.tryAcquire(1, 5000));
        auto* bare = new QObject();
        moveToNewNamedThread(bare, QStringLiteral("Bare"));
        QTRY_VERIFY(bare->thread()->isRunning());
        QCOMPARE(bare->thread()->objectName(), QStringLiteral("Bare"));
        stopThreadOf(object);
        stopThreadOf(bare);
    }

    void blockingCallFromMainThreadWarnsAndHasNoSpan() {
        auto tracer = DependencyManager::set<tracing::Tracer>();
        tracer->startTracing();
        auto* target = new Target();
        moveToNewNamedThread(target, QStringLiteral("Target"));
        // Registered or not, the main thread only ever gets the main-thread warning.
        addBlockingForbiddenThread(QStringLiteral("Main"));
        LogCapture capture;
        int result = 0;
        QVERIFY(blockingInvokeMethod("mainCaller", target, "doubled", Q_RETURN_ARG(int, result), Q_ARG(int, 4)));
        QCOMPARE(result, 8);
        QCOMPARE(target->callThread, target->thread());
        QCOMPARE(capture.texts("zorb.thread_safety"),
                 QStringList{"BlockingQueuedConnection invoked on main thread from mainCaller"});
        QVERIFY(!blockingInvokeMethodNoResult("mainCaller", target, "noSuchMethod"));
        bool ran = false;
        QVERIFY(blockingInvokeMethod("mainCaller", target, [&] { ran = QThread::currentThread() != qApp->thread(); }));
        QVERIFY(ran);
        tracer->writeTrace(QStringLiteral("blocking-main.json"));
        QFile file(documentsFile("blocking-main.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("mainCaller"));
        file.remove();
        stopThreadOf(target);
    }

    void blockingCallFromForbiddenThread_data() {
        QTest::addColumn<bool>("warningsEnabled");
        QTest::newRow("warnings on") << true;
        QTest::newRow("warnings off") << false;
    }
    void blockingCallFromForbiddenThread() {
        QFETCH(bool, warningsEnabled);
        if (!warningsEnabled) {
            QLoggingCategory::setFilterRules(QStringLiteral("zorb.thread_safety.warning=false"));
        }
        auto tracer = DependencyManager::set<tracing::Tracer>();
        tracer->startTracing();
        auto* target = new Target();
        moveToNewNamedThread(target, QStringLiteral("Target"));
        auto* caller = new Caller();
        moveToNewNamedThread(
            caller, QStringLiteral("RenderThread"),
            [](QThread* thread) { addBlockingForbiddenThread(QStringLiteral("Render"), thread); },
            std::function<void()>());
        QCOMPARE(forbiddenThreadName(caller->thread()), QStringLiteral("Render"));

        LogCapture capture;
        QMetaObject::invokeMethod(caller, "callTarget", Qt::QueuedConnection, Q_ARG(Target*, target));
        QVERIFY(caller->done.tryAcquire(1, 5000));
        QVERIFY(caller->ok);
        QCOMPARE(caller->value, 42);
        const QStringList expected =
            warningsEnabled ? QStringList{"BlockingQueuedConnection invoked on forbidden thread \"Render\""}
                            : QStringList();
        QCOMPARE(capture.texts("zorb.thread_safety"), expected);

        // Off the main thread the call is a span of the trace, named for the caller.
        tracer->writeTrace(QStringLiteral("blocking-forbidden.json"));
        QFile file(documentsFile("blocking-forbidden.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains(R"("cat":"trace.app","name":"Caller::callTarget","ph":"B")"));
        QVERIFY(text.contains(R"("cat":"trace.app","name":"Caller::callTarget","ph":"E")"));
        file.remove();
        stopThreadOf(caller);
        stopThreadOf(target);
    }

    void pendingEventsAreCounted() {
        auto* object = new QObject();
        moveToNewNamedThread(object, QStringLiteral("Busy"));
        QThread* thread = object->thread();
        QTRY_VERIFY(thread->isRunning());
        QCOMPARE(pendingEventCount(thread), 0);
        QSemaphore entered;
        QSemaphore release;
        QMetaObject::invokeMethod(object, [&] {
            entered.release();
            release.acquire();
        });
        QVERIFY(entered.tryAcquire(1, 5000));
        // The event being delivered no longer counts; three behind it do.
        for (int i = 0; i < 3; ++i) {
            QMetaObject::invokeMethod(object, [] {});
        }
        QCOMPARE(pendingEventCount(thread), 3);

        // While another thread holds the queue's lock the count is not waited for.
        auto* application = static_cast<QueueHoldingApplication*>(QCoreApplication::instance());
        application->holdQueue = true;
        std::thread poster([object] { QMetaObject::invokeMethod(object, [] {}); });
        QVERIFY(application->queueHeld.tryAcquire(1, 5000));
        QCOMPARE(pendingEventCount(thread), -1);
        application->releaseQueue.release();
        poster.join();
        QCOMPARE(pendingEventCount(thread), 4);
        release.release();
        QTRY_COMPARE(pendingEventCount(thread), 0);
        stopThreadOf(object);
    }
};

ZORB_TEST_MAIN_WITH(QueueHoldingApplication, ThreadHelpersTests)
#include "ThreadHelpersTests.moc"
