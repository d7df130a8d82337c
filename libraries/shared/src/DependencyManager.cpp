#include "DependencyManager.h"

#include <cxxabi.h>

#include <cstdlib>

#include <QtCore/QDebug>

#include "GlobalInstance.h"

namespace {
constexpr const char* REGISTRY_NAME = "com.corvalen.DependencyMananger";
}

DependencyManager& DependencyManager::instance() {
    static DependencyManager* const manager = globalInstance<DependencyManager>(REGISTRY_NAME);
    return *manager;
}

DependencyManager::~DependencyManager() {
    // Deleters run here may still use the registry: release entries one at a time while the
    // tables and locks are all alive, not from inside the table's own destructor.
    QMutexLocker lock(&_instancesLock);
    while (!_instances.isEmpty()) {
        const Key key = _instances.constBegin().key();
        QSharedPointer<Dependency> entry = _instances.take(key);
        entry.clear();
    }
}

DependencyManager::Key DependencyManager::hashTypeName(const char* name) {
    // FNV-1a over the mangled name: the same in every module built with this ABI.
    Key hash = 14695981039346656037ull;
    for (const char* c = name; *c; ++c) {
        hash ^= static_cast<unsigned char>(*c);
        hash *= 1099511628211ull;
    }
    return hash;
}

DependencyManager::Key DependencyManager::resolveKey(Key key) {
    auto& manager = instance();
    QMutexLocker lock(&manager._redirectsLock);
    for (auto it = manager._redirects.constFind(key); it != manager._redirects.constEnd();
         it = manager._redirects.constFind(key)) {
        key = it.value();
    }
    return key;
}

QSharedPointer<Dependency> DependencyManager::lookup(Key key) {
    auto& manager = instance();
    QMutexLocker lock(&manager._instancesLock);
    if (manager._instances.isEmpty()) {
        return {};
    }
    return manager._instances.value(key);
}

QString DependencyManager::typeName(const std::type_info& info) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : info.name());
    std::free(demangled);
    return name;
}

void DependencyManager::warnMissing(const std::type_info& info) {
    qWarning().noquote() << "DependencyManager::get(): No instance available for" << typeName(info);
}

void DependencyManager::warnSurvivor(const std::type_info& info) {
    qWarning().noquote() << "DependencyManager::destroy():" << typeName(info) << "was not properly destroyed!";
}
