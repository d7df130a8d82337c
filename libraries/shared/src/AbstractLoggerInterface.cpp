#include "AbstractLoggerInterface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QVariant>

namespace {
const char* const LOGGER_PROPERTY = "com.corvalen.logger";
} // namespace

AbstractLoggerInterface* AbstractLoggerInterface::get() {
    auto* application = QCoreApplication::instance();
    if (!application) {
        return nullptr;
    }
    const QVariant value = application->property(LOGGER_PROPERTY);
    if (!value.canConvert<AbstractLoggerInterface*>()) {
        return nullptr;
    }
    return value.value<AbstractLoggerInterface*>();
}

AbstractLoggerInterface::AbstractLoggerInterface(QObject* parent) : QObject(parent) {
    qRegisterMetaType<AbstractLoggerInterface*>();
    if (auto* application = QCoreApplication::instance()) {
        application->setProperty(LOGGER_PROPERTY, QVariant::fromValue(this));
    }
}

AbstractLoggerInterface::~AbstractLoggerInterface() {
    if (auto* application = QCoreApplication::instance()) {
        application->setProperty(LOGGER_PROPERTY, QVariant());
    }
}
