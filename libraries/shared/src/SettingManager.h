#pragma once

// The process's persistent settings: an in-memory map that answers every read, and a writer
// thread that alone touches the settings file.

#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QVariant>

#include "DependencyManager.h"
#include "ReadWriteLockable.h"

class QSettings;

Q_DECLARE_LOGGING_CATEGORY(settingsManagerLog)
Q_DECLARE_LOGGING_CATEGORY(settingsWriterLog)

namespace Setting {

class Interface;

// Lives on the writer thread and owns the only QSettings object that writes the file.
class WriteWorker : public QObject {
    Q_OBJECT
public:
    ~WriteWorker() override;

public Q_SLOTS:
    void start();
    void setValue(const QString& key, const QVariant& value);
    void removeKey(const QString& key);
    void clearAllSettings();
    void sync();
    void threadFinished();
    void terminate();

private:
    void init();

    QSettings* _settings{nullptr};
};

class Manager : public QObject, public ReadWriteLockable, public Dependency {
    Q_OBJECT
public:
    explicit Manager(QObject* parent = nullptr);
    ~Manager() override;

    void registerHandle(Interface* handle);
    void removeHandle(const QString& key);
    void loadSetting(Interface* handle);
    void saveSetting(Interface* handle);

    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void clearAllSettings();

    // Flushes and stops the writer; later changes stay in memory. Never call on the writer thread.
    void terminateWriter();

    QString fileName() const { return _fileName; }

Q_SIGNALS:
    void valueChanged(const QString& key, const QVariant& value);
    void keyRemoved(const QString& key);
    void syncRequested();
    void clearAllSettingsRequested();
    void terminationRequested();

protected:
    // The store outlives the registry's last reference: handles and the writer may still use it
    // while the process winds down.
    void customDeleter() override {}

    friend class ::DependencyManager;

private:
    int _writerWaitMsecs{2000};
    QHash<QString, Interface*> _handles;
    QHash<QString, QVariant> _settings;
    QString _fileName;
    QThread _writerThread;
};

} // namespace Setting

// Run by main before the application object exists: makes "json" the default format, imports
// old ini settings on a first run, removes a stale lock file and creates the store.
void prepareSettingsFile();
void scheduleSettingsShutdown();
void settingsShutdown();
