#include "GlobalInstance.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>

namespace {
QHash<QByteArray, QVariant>& moduleValues() {
    static QHash<QByteArray, QVariant> values;
    return values;
}
} // namespace

std::mutex& globalInstancesLock() {
    static std::mutex lock;
    return lock;
}

QVariant globalInstanceGet(const QByteArray& name) {
    if (auto* app = QCoreApplication::instance()) {
        return app->property(name.constData());
    }
    return moduleValues().value(name);
}

void globalInstanceSet(const QByteArray& name, const QVariant& value) {
    if (auto* app = QCoreApplication::instance()) {
        app->setProperty(name.constData(), value);
    } else {
        moduleValues().insert(name, value);
    }
}

void moveGlobalInstancesToApplication() {
    std::lock_guard<std::mutex> lock(globalInstancesLock());
    auto* app = QCoreApplication::instance();
    if (!app) {
        return;
    }
    auto& values = moduleValues();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        app->setProperty(it.key().constData(), it.value());
    }
    values.clear();
}

void* addressFromVariant(const QVariant& value) {
    if (value.userType() == QMetaType::VoidStar) {
        return value.value<void*>();
    }
    QVariant converted = value;
    if (converted.convert(QMetaType::VoidStar)) {
        return converted.value<void*>();
    }
    return nullptr;
}
