#pragma once

// Process-wide named objects. The program and the plug-ins it loads each link their own copy of
// this library; publishing an object's address under a name on the application object lets them
// all find the one instance.

#include <atomic>
#include <memory>
#include <mutex>

#include <QtCore/QByteArray>
#include <QtCore/QVariant>

// The named value: the application object's dynamic property while it exists, else this module's map.
QVariant globalInstanceGet(const QByteArray& name);
void globalInstanceSet(const QByteArray& name, const QVariant& value);
// Copies this module's named values onto the application object; runs as a Qt pre-routine.
void moveGlobalInstancesToApplication();
std::mutex& globalInstancesLock();
void* addressFromVariant(const QVariant& value);

template <typename T>
T* globalInstance(const char* name) {
    static std::atomic<T*> cached{nullptr};
    if (T* address = cached.load(std::memory_order_acquire)) {
        return address;
    }
    std::lock_guard<std::mutex> lock(globalInstancesLock());
    if (T* address = cached.load(std::memory_order_relaxed)) {
        return address;
    }
    QVariant value = globalInstanceGet(name);
    if (value.isNull()) {
        static std::unique_ptr<T> owned;
        if (!owned) {
            owned.reset(new T());
        }
        value = QVariant::fromValue(static_cast<void*>(owned.get()));
        globalInstanceSet(name, value);
    }
    T* address = static_cast<T*>(addressFromVariant(value));
    cached.store(address, std::memory_order_release);
    return address;
}
