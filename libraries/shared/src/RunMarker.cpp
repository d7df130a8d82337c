#include "RunMarker.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include "SharedLogging.h"

RunMarker::RunMarker(const QString& name) : _name(name) {}

RunMarker::~RunMarker() {
    const QString path = filePath();
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        qCWarning(sharedLog) << "Unable to remove run marker" << path;
    }
}

QString RunMarker::filePath() const {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/" + _name;
}

bool RunMarker::markerExists() const {
    return QFileInfo::exists(filePath());
}

bool RunMarker::writeMarker() {
    const QString path = filePath();
    // On a first run the data folder may not exist yet; without it no marker could be left behind.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(sharedLog) << "Unable to write run marker" << path << file.errorString();
        return false;
    }
    file.close();
    return true;
}
