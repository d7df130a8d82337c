#pragma once

// The base of long-running workers: a process step called over and over, either on a thread the
// worker owns or by its owner from the owner's thread.

#include <atomic>

#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QThread>

class GenericThread : public QObject {
    Q_OBJECT
public:
    GenericThread();
    ~GenericThread() override;

    void initialize(bool isThreaded = true, QThread::Priority priority = QThread::NormalPriority);
    // Stops the loop and waits for the worker's thread to finish.
    void terminate();

    virtual void aboutToTerminate() {}
    // One pass of work; false ends the loop.
    virtual bool process() = 0;
    virtual void setup() {}
    virtual void terminating() {}

    bool isThreaded() const { return _isThreaded; }
    bool isRunning() const { return !_stopRequested.load(); }

    void lock() { _mutex.lock(); }
    void unlock() { _mutex.unlock(); }

signals:
    void started();
    void finished();

public slots:
    void threadRoutine();

private:
    QMutex _mutex;
    std::atomic<bool> _stopRequested{false};
    bool _isThreaded{false};
    QThread* _thread{nullptr};
};
