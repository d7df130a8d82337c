#pragma once

#include <utility>

#include <QtCore/QReadWriteLock>

// Gives a class its own read/write lock with scoped helpers.
class ReadWriteLockable {
public:
    explicit ReadWriteLockable(QReadWriteLock::RecursionMode mode = QReadWriteLock::NonRecursive) : _lock(mode) {}

    template <typename F>
    auto withReadLock(F&& f) const {
        QReadLocker locker(&_lock);
        return std::forward<F>(f)();
    }
    template <typename F>
    auto withWriteLock(F&& f) const {
        QWriteLocker locker(&_lock);
        return std::forward<F>(f)();
    }
    QReadWriteLock& getLock() const { return _lock; }

private:
    mutable QReadWriteLock _lock;
};
