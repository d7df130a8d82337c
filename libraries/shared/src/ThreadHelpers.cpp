#include "ThreadHelpers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QReadWriteLock>
#include <QtCore/QString>
#include <QtCore/private/qthread_p.h>

#include "ProfileRange.h"
#include "SharedLogging.h"
#include "TraceCategories.h"

namespace threadHelpersDetail {
// Built before main, so that any thread may register itself at any time.
QReadWriteLock forbiddenThreadsLock;
QHash<QThread*, QString> forbiddenThreads;

bool onMainThread() {
    auto* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// Warns about the blocking call and says whether the call needs a span of its own.
bool checkBlockingCaller(const char* function) {
    if (onMainThread()) {
        qCWarning(threadSafetyLog) << "BlockingQueuedConnection invoked on main thread from" << function;
        return false;
    }
    if (threadSafetyLog().isWarningEnabled()) {
        const QString forbidden = forbiddenThreadName(QThread::currentThread());
        if (!forbidden.isEmpty()) {
            qCWarning(threadSafetyLog) << "BlockingQueuedConnection invoked on forbidden thread" << forbidden;
        }
    }
    return true;
}

template <typename Invoke>
bool invokeChecked(const char* function, Invoke&& invoke) {
    if (!checkBlockingCaller(function)) {
        return invoke();
    }
    ProfileRange range(traceApp(), QString::fromUtf8(function), 0xff0000ff);
    return invoke();
}
} // namespace threadHelpersDetail

void moveToNewNamedThread(QObject* object, const QString& name, std::function<void(QThread*)> preStartCallback,
                          std::function<void()> startCallback, QThread::Priority priority) {
    auto* thread = new QThread();
    thread->setObjectName(name);
    if (preStartCallback) {
        preStartCallback(thread);
    }
    const QByteArray debuggerName = name.isEmpty() ? QByteArray() : "Zorb_" + name.toUtf8();
    QObject::connect(
        thread, &QThread::started, thread,
        [debuggerName, startCallback] {
            if (!debuggerName.isEmpty()) {
                setThreadNameForDebugger(debuggerName.constData());
            }
            if (startCallback) {
                startCallback();
            }
        },
        Qt::DirectConnection);
    QObject::connect(object, &QObject::destroyed, thread, &QThread::quit);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    object->moveToThread(thread);
    thread->start();
    if (priority != QThread::InheritPriority) {
        thread->setPriority(priority);
    }
}

void moveToNewNamedThread(QObject* object, const QString& name, std::function<void()> startCallback,
                          QThread::Priority priority) {
    moveToNewNamedThread(object, name, std::function<void(QThread*)>(), std::move(startCallback), priority);
}

void moveToNewNamedThread(QObject* object, const QString& name, QThread::Priority priority) {
    moveToNewNamedThread(object, name, std::function<void(QThread*)>(), std::function<void()>(), priority);
}

void addBlockingForbiddenThread(const QString& name, QThread* thread) {
    QWriteLocker lock(&threadHelpersDetail::forbiddenThreadsLock);
    threadHelpersDetail::forbiddenThreads.insert(thread, name);
}

QString forbiddenThreadName(QThread* thread) {
    QReadLocker lock(&threadHelpersDetail::forbiddenThreadsLock);
    return threadHelpersDetail::forbiddenThreads.value(thread);
}

bool blockingInvokeMethod(const char* function, QObject* object, const char* member, QGenericReturnArgument returnValue,
                          QGenericArgument val0, QGenericArgument val1, QGenericArgument val2, QGenericArgument val3,
                          QGenericArgument val4, QGenericArgument val5, QGenericArgument val6, QGenericArgument val7,
                          QGenericArgument val8, QGenericArgument val9) {
    return threadHelpersDetail::invokeChecked(function, [&] {
        return QMetaObject::invokeMethod(object, member, Qt::BlockingQueuedConnection, returnValue, val0, val1, val2,
                                         val3, val4, val5, val6, val7, val8, val9);
    });
}

bool blockingInvokeMethodNoResult(const char* function, QObject* object, const char* member, QGenericArgument val0,
                                  QGenericArgument val1, QGenericArgument val2, QGenericArgument val3,
                                  QGenericArgument val4, QGenericArgument val5, QGenericArgument val6,
                                  QGenericArgument val7, QGenericArgument val8, QGenericArgument val9) {
    return blockingInvokeMethod(function, object, member, QGenericReturnArgument(), val0, val1, val2, val3, val4, val5,
                                val6, val7, val8, val9);
}

bool blockingInvokeMethod(const char* function, QObject* object, std::function<void()> call) {
    return threadHelpersDetail::invokeChecked(
        function, [&] { return QMetaObject::invokeMethod(object, std::move(call), Qt::BlockingQueuedConnection); });
}

int pendingEventCount(QThread* thread) {
    if (!thread) {
        return 0;
    }
    QThreadData* data = QThreadData::get2(thread);
    if (!data) {
        return 0;
    }
    QPostEventList& events = data->postEventList;
    if (!events.mutex.tryLock()) {
        return -1;
    }
    int pending = 0;
    // Delivered and removed events stay in the list, emptied, until the next cleanup.
    for (int i = events.startOffset; i < events.size(); ++i) {
        if (events.at(i).event) {
            ++pending;
        }
    }
    events.mutex.unlock();
    return pending;
}
