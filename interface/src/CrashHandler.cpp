// Stand-in for the crash handler until the crash-reporting library lands.

#include "CrashHandler.h"

#include <QtCore/QMap>
#include <QtCore/QMutex>

#include "InterfaceLogging.h"

namespace {
QMutex& annotationsMutex() {
    static QMutex mutex;
    return mutex;
}
QMap<QString, QString>& annotations() {
    static QMap<QString, QString> map;
    return map;
}
} // namespace

void CrashHandler::setAnnotation(const QString& key, const QString& value) {
    QMutexLocker lock(&annotationsMutex());
    annotations()[key] = value;
}

QString CrashHandler::annotation(const QString& key) {
    QMutexLocker lock(&annotationsMutex());
    return annotations().value(key);
}

void CrashHandler::writeReport(const QString& reason) {
    QMutexLocker lock(&annotationsMutex());
    qCCritical(interfaceapp).noquote() << "Crash report:" << reason;
    for (auto it = annotations().cbegin(); it != annotations().cend(); ++it) {
        qCCritical(interfaceapp).noquote() << "  annotation" << it.key() << "=" << it.value();
    }
}
