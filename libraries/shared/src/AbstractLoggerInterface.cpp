#include "AbstractLoggerInterface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QVariant>

namespace loggerProperty {
const char* const LOGGER_PROPERTY = "com.corvalen.logger";
} // namespace loggerProperty

AbstractLoggerInterface* AbstractLoggerInterface::get() {
    auto* application = QCoreApplication::instance();
    if (!application) {
        return nullptr;
    }
    const QVariant value = application->property(loggerProperty::LOGGER_PROPERTY);
    if (!value.canConvert<AbstractLoggerInterface*>()) {
        return nullptr;
    }
    return value.value<AbstractLoggerInterface*>();
}

AbstractLoggerInterface::AbstractLoggerInterface(QObject* parent) : QObject(parent) {
    qRegisterMetaType<AbstractLoggerInterface*>();
    if (auto* application = QCoreApplication::instance()) {
        application->setProperty(loggerProperty::LOGGER_PROPERTY, QVariant::fromValue(this));
    }
}

AbstractLoggerInterface::~AbstractLoggerInterface() {
    if (auto* application = QCoreApplication::instance()) {
        application->setProperty(loggerProperty::LOGGER_PROPERTY, QVariant());
    }
}
