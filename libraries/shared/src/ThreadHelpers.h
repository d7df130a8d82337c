#pragma once

// Giving objects named threads of their own, and the one way to make a blocking call across threads.

#include <functional>

#include <QtCore/QObject>
#include <QtCore/QThread>

class QString;

// Names the calling thread for debuggers and system tools; names that do not fit are cut short.
void setThreadNameForDebugger(const char* name);

void moveToNewNamedThread(QObject* object, const QString& name, std::function<void(QThread*)> preStartCallback,
                          std::function<void()> startCallback, QThread::Priority priority = QThread::InheritPriority);
void moveToNewNamedThread(QObject* object, const QString& name, std::function<void()> startCallback,
                          QThread::Priority priority = QThread::InheritPriority);
void moveToNewNamedThread(QObject* object, const QString& name, QThread::Priority priority = QThread::InheritPriority);

// Threads that should never wait on another thread: blocking calls made from them are reported.
void addBlockingForbiddenThread(const QString& name, QThread* thread = QThread::currentThread());
QString forbiddenThreadName(QThread* thread);

bool blockingInvokeMethod(const char* function, QObject* object, const char* member, QGenericReturnArgument returnValue,
                          QGenericArgument val0 = QGenericArgument(nullptr), QGenericArgument val1 = QGenericArgument(),
                          QGenericArgument val2 = QGenericArgument(), QGenericArgument val3 = QGenericArgument(),
                          QGenericArgument val4 = QGenericArgument(), QGenericArgument val5 = QGenericArgument(),
                          QGenericArgument val6 = QGenericArgument(), QGenericArgument val7 = QGenericArgument(),
                          QGenericArgument val8 = QGenericArgument(), QGenericArgument val9 = QGenericArgument());

bool blockingInvokeMethodNoResult(
    const char* function, QObject* object, const char* member, QGenericArgument val0 = QGenericArgument(nullptr),
    QGenericArgument val1 = QGenericArgument(), QGenericArgument val2 = QGenericArgument(),
    QGenericArgument val3 = QGenericArgument(), QGenericArgument val4 = QGenericArgument(),
    QGenericArgument val5 = QGenericArgument(), QGenericArgument val6 = QGenericArgument(),
    QGenericArgument val7 = QGenericArgument(), QGenericArgument val8 = QGenericArgument(),
    QGenericArgument val9 = QGenericArgument());

// Runs the callable on the object's thread and waits for it.
bool blockingInvokeMethod(const char* function, QObject* object, std::function<void()> call);

// Events posted to the thread and not yet delivered; -1 when the thread's queue is busy right now.
int pendingEventCount(QThread* thread);
