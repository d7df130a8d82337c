#pragma once

// The process-wide registry of singletons, keyed by type.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QRecursiveMutex>
#include <QtCore/QSharedPointer>
#include <QtCore/QWeakPointer>

class Dependency {
public:
    using Deleter = std::function<void(Dependency*)>;

    virtual ~Dependency() = default;

protected:
    virtual void customDeleter() { _deleter(this); }
    void setDeleter(Deleter deleter) { _deleter = std::move(deleter); }

private:
    Deleter _deleter{[](Dependency* dependency) { delete dependency; }};

    friend class DependencyManager;
};

class DependencyManager {
public:
    using Key = quint64;

    template <typename T>
    static QSharedPointer<T> get();

    template <typename T>
    static bool isSet();

    template <typename T, typename... Args>
    static QSharedPointer<T> set(Args&&... args);

    template <typename K, typename T, typename... Args,
              typename = std::enable_if_t<std::is_base_of<K, T>::value && !std::is_same<K, T>::value>>
    static QSharedPointer<K> set(Args&&... args);

    template <typename T>
    static void destroy();

    template <typename I, typename T>
    static void registerRedirect();

    template <typename T>
    static Key typeKey();

    static void markExiting() { instance()._exiting.store(true); }
    static bool isExiting() { return instance()._exiting.load(); }

    static DependencyManager& instance();
    static QSharedPointer<Dependency> lookup(Key key);

    DependencyManager() = default;
    ~DependencyManager();
    DependencyManager(const DependencyManager&) = delete;
    DependencyManager& operator=(const DependencyManager&) = delete;

private:
    template <typename T>
    static Key rawKey() {
        static const Key key = hashTypeName(typeid(T).name());
        return key;
    }
    // The key a module resolves at its first use of a type, kept for good.
    template <typename T>
    static Key cachedKey() {
        static const Key key = resolveKey(rawKey<T>());
        return key;
    }

    template <typename T>
    static QSharedPointer<T> setUnder(Key key, std::function<T*()> construct);

    static Key hashTypeName(const char* name);
    static Key resolveKey(Key key);
    static QString typeName(const std::type_info& info);
    static void warnMissing(const std::type_info& info);
    static void warnSurvivor(const std::type_info& info);

    // get<T>'s cache of what it last found. Readers load the pointer and never lock; a refresh
    // publishes a new cell and retires the old one, which stays valid for readers that still hold it.
    // Never destroyed: deleters of entries still registered at exit may call get<T>.
    template <typename T>
    struct GetCache {
        std::atomic<QWeakPointer<T>*> current{nullptr};
        std::mutex refreshLock;
        std::vector<std::unique_ptr<QWeakPointer<T>>> cells;
    };
    template <typename T>
    static GetCache<T>& getCache() {
        static GetCache<T>* const cache = new GetCache<T>();
        return *cache;
    }

    QHash<Key, QSharedPointer<Dependency>> _instances;
    QHash<Key, Key> _redirects;
    QRecursiveMutex _instancesLock;
    QMutex _redirectsLock;
    std::atomic<bool> _exiting{false};
};

template <typename T>
DependencyManager::Key DependencyManager::typeKey() {
    return resolveKey(rawKey<T>());
}

template <typename T>
QSharedPointer<T> DependencyManager::get() {
    auto& cache = getCache<T>();
    if (auto* cell = cache.current.load(std::memory_order_acquire)) {
        if (auto strong = cell->toStrongRef()) {
            return strong;
        }
    }
    QSharedPointer<T> found = qSharedPointerCast<T>(lookup(cachedKey<T>()));
    if (found) {
        // One cell per instance found: cells are kept until exit, since a reader may still be
        // inside one it loaded before the swap.
        std::lock_guard<std::mutex> lock(cache.refreshLock);
        auto* current = cache.current.load(std::memory_order_relaxed);
        // Compared by control block: a strong reference here could end up running a deleter under the lock.
        if (current && *current == found) {
            return found; // another thread published it first
        }
        cache.cells.push_back(std::make_unique<QWeakPointer<T>>(found));
        cache.current.store(cache.cells.back().get(), std::memory_order_release);
    } else if (!isExiting()) {
        warnMissing(typeid(T));
    }
    return found;
}

template <typename T>
bool DependencyManager::isSet() {
    return !lookup(cachedKey<T>()).isNull();
}

template <typename T>
QSharedPointer<T> DependencyManager::setUnder(Key key, std::function<T*()> construct) {
    auto& manager = instance();
    QMutexLocker lock(&manager._instancesLock);
    auto existing = manager._instances.find(key);
    if (existing != manager._instances.end()) {
        // The earlier instance dies here, before its successor exists, when nobody else holds it.
        existing->clear();
    }
    QSharedPointer<T> created(construct(), [](T* object) { static_cast<Dependency*>(object)->customDeleter(); });
    manager._instances.insert(key, created);
    return created;
}

template <typename T, typename... Args>
QSharedPointer<T> DependencyManager::set(Args&&... args) {
    return setUnder<T>(cachedKey<T>(), [&]() { return new T(std::forward<Args>(args)...); });
}

template <typename K, typename T, typename... Args, typename>
QSharedPointer<K> DependencyManager::set(Args&&... args) {
    QSharedPointer<T> created = setUnder<T>(cachedKey<K>(), [&]() { return new T(std::forward<Args>(args)...); });
    return created.template staticCast<K>();
}

template <typename T>
void DependencyManager::destroy() {
    auto& manager = instance();
    QMutexLocker lock(&manager._instancesLock);
    QSharedPointer<Dependency> removed = manager._instances.take(cachedKey<T>());
    if (removed.isNull()) {
        return;
    }
    QWeakPointer<Dependency> survivor = removed;
    removed.clear();
    if (survivor.toStrongRef()) {
        warnSurvivor(typeid(T));
    }
}

template <typename I, typename T>
void DependencyManager::registerRedirect() {
    static_assert(std::is_base_of<I, T>::value, "a redirect's target implements its interface");
    auto& manager = instance();
    QMutexLocker lock(&manager._redirectsLock);
    manager._redirects.insert(rawKey<I>(), rawKey<T>());
}
