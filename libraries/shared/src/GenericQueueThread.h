#pragma once

// A worker that other threads hand items to. Its thread waits for items (at most maxWait per pass)
// and hands everything queued so far to processQueueItems in one batch.
//
// Handing over an item: lock(), queueItem(item), unlock(), then wakeItemsAvailable().

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QWaitCondition>

#include "GenericThread.h"

template <typename T>
class GenericQueueThread : public GenericThread {
public:
    // The caller holds the worker's lock.
    virtual void queueItem(const T& item) { _items.append(item); }
    virtual int maxWait() { return 1000; }
    virtual bool processQueueItems(const QList<T>& items) = 0;

    void wakeItemsAvailable() { _itemsAvailable.wakeAll(); }

    // An idle worker need not sit out the rest of its wait before it stops.
    void aboutToTerminate() override { wakeItemsAvailable(); }

    bool process() override {
        lock();
        const bool wasEmpty = _items.isEmpty();
        unlock();
        if (wasEmpty) {
            // A wake that comes before this wait is missed, but only until the wait times out.
            _waitMutex.lock();
            _itemsAvailable.wait(&_waitMutex, static_cast<unsigned long>(maxWait()));
            _waitMutex.unlock();
        }
        lock();
        if (_items.isEmpty()) {
            unlock();
            return isRunning();
        }
        QList<T> batch;
        batch.swap(_items);
        unlock();
        return processQueueItems(batch);
    }

protected:
    QList<T> _items;
    QWaitCondition _itemsAvailable;
    QMutex _waitMutex;
};
