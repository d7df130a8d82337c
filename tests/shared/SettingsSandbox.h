#pragma once

// A fresh settings file per test: QSettings caches what it read per file path, so every test
// points the user-scope json and ini paths at a folder of its own.

#include <memory>

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include "DependencyManager.h"
#include "SettingHelpers.h"
#include "SettingManager.h"

namespace zorb::test {

class SettingsSandbox {
public:
    static void setApplicationNames() {
        QCoreApplication::setOrganizationName(QStringLiteral("Vantre"));
        QCoreApplication::setApplicationName(QStringLiteral("Interface"));
    }

    void begin() {
        _dir = std::make_unique<QTemporaryDir>();
        QSettings::setPath(jsonSettingsFormat(), QSettings::UserScope, _dir->path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _dir->path());
        QSettings::setDefaultFormat(jsonSettingsFormat());
        QDir().mkpath(folder());
    }

    void end() {
        stopStore();
        _dir.reset();
    }

    QString folder() const { return _dir->path() + QStringLiteral("/Vantre"); }
    QString jsonPath() const { return folder() + QStringLiteral("/Interface.json"); }
    QString iniPath() const { return folder() + QStringLiteral("/Interface.ini"); }

    Setting::Manager* startStore() {
        _store = DependencyManager::set<Setting::Manager>();
        return _store.data();
    }
    // For a store made by prepareSettingsFile.
    Setting::Manager* adoptStore() {
        _store = DependencyManager::get<Setting::Manager>();
        return _store.data();
    }
    Setting::Manager* store() const { return _store.data(); }

    // The registry never deletes the store; a test does, so the next one starts clean.
    void stopStore() {
        if (!_store) {
            return;
        }
        Setting::Manager* raw = _store.data();
        raw->terminateWriter();
        _store.clear();
        DependencyManager::destroy<Setting::Manager>();
        delete raw;
    }

    void writeFile(const QByteArray& contents) const {
        QFile file(jsonPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }
    QByteArray readFile() const {
        QFile file(jsonPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QJsonObject fileObject() const { return QJsonDocument::fromJson(readFile()).object(); }

    // Dates the file far back, so that any rewrite shows in its modification time.
    void ageFile() const {
        QFile file(jsonPath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(agedTime(), QFileDevice::FileModificationTime));
    }
    bool fileUntouched() const { return QFileInfo(jsonPath()).lastModified() == agedTime(); }

private:
    static QDateTime agedTime() { return QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)); }

    std::unique_ptr<QTemporaryDir> _dir;
    QSharedPointer<Setting::Manager> _store;
};

} // namespace zorb::test
