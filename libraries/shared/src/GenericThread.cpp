#include "GenericThread.h"

#include <QtCore/QCoreApplication>

#include "ThreadHelpers.h"

GenericThread::GenericThread() = default;

GenericThread::~GenericThread() {
    if (_isThreaded && !_stopRequested.exchange(true) && _thread) {
        _thread->wait();
        _thread->deleteLater();
        _thread = nullptr;
    }
}

void GenericThread::initialize(bool isThreaded, QThread::Priority priority) {
    _isThreaded = isThreaded;
    if (!isThreaded) {
        setup();
        return;
    }
    _thread = new QThread(this);
    _thread->setObjectName(objectName());
    connect(_thread, &QThread::started, this, [this] {
        setThreadNameForDebugger(("Generic thread " + objectName()).toUtf8().constData());
        emit started();
        threadRoutine();
    });
    connect(_thread, &QThread::finished, this, &GenericThread::finished);
    moveToThread(_thread);
    _thread->start();
    _thread->setPriority(priority);
}

void GenericThread::terminate() {
    if (!_isThreaded) {
        terminating();
        return;
    }
    _stopRequested.store(true);
    aboutToTerminate();
    if (_thread) {
        _thread->wait();
        _thread->deleteLater();
        _thread = nullptr;
    }
}

void GenericThread::threadRoutine() {
    if (_isThreaded) {
        setup();
    }
    while (!_stopRequested.load()) {
        // Queued calls and slots aimed at the worker run between passes.
        QCoreApplication::processEvents();
        if (!process()) {
            break;
        }
        if (!_isThreaded) {
            return;
        }
    }
    if (!_isThreaded) {
        return;
    }
    terminating();
    // The routine runs inside the thread's start notification, so the thread ends as soon as it returns.
    QThread::currentThread()->quit();
}
