#pragma once

// The account settings kept on the directory service (only the home location), with their load state.

#include <QtCore/QReadWriteLock>
#include <QtCore/QString>

class QJsonObject;

class AccountSettings {
public:
    enum LoadState { NotYetLoaded = 0, Loading = 1, Loaded = 2, LoadFailed = 3 };

    QJsonObject pack() const;
    // json: the "data" object of the settings reply.
    void unpack(const QJsonObject& json);
    void startedLoading();
    // After a logout: the next account's settings are not known yet.
    void markNotLoaded();

    LoadState getLoadState() const;
    QString getHomeLocation() const;
    void setHomeLocation(const QString& homeLocation);
    qint64 getLastChangeTimestamp() const;

private:
    mutable QReadWriteLock _lock;
    qint64 _lastChangeTimestamp{0};
    LoadState _state{NotYetLoaded};
    QString _homeLocation;
};
