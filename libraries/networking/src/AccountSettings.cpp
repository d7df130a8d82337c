// The account settings kept on the directory service (only the home location), with their load state.

#include "AccountSettings.h"

#include <QtCore/QJsonObject>

#include <Clock.h>

QJsonObject AccountSettings::pack() const {
    QReadLocker locker(&_lock);
    return QJsonObject{{"home_location", _homeLocation}};
}

void AccountSettings::unpack(const QJsonObject& json) {
    QWriteLocker locker(&_lock);
    _lastChangeTimestamp = static_cast<qint64>(microsecondsSinceEpoch());
    const QJsonValue homeLocation = json.value("home_location");
    if (homeLocation.isString()) {
        _state = Loaded;
        _homeLocation = homeLocation.toString();
    } else {
        _state = LoadFailed;
        _homeLocation.clear();
    }
}

void AccountSettings::startedLoading() {
    QWriteLocker locker(&_lock);
    _state = Loading;
}

void AccountSettings::markNotLoaded() {
    QWriteLocker locker(&_lock);
    _state = NotYetLoaded;
}

AccountSettings::LoadState AccountSettings::getLoadState() const {
    QReadLocker locker(&_lock);
    return _state;
}

QString AccountSettings::getHomeLocation() const {
    QReadLocker locker(&_lock);
    return _homeLocation;
}

void AccountSettings::setHomeLocation(const QString& homeLocation) {
    QWriteLocker locker(&_lock);
    _lastChangeTimestamp = static_cast<qint64>(microsecondsSinceEpoch());
    _homeLocation = homeLocation;
}

qint64 AccountSettings::getLastChangeTimestamp() const {
    QReadLocker locker(&_lock);
    return _lastChangeTimestamp;
}
