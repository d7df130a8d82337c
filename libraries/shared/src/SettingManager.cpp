#include "SettingManager.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QSettings>

#include "SettingHelpers.h"
#include "SettingInterface.h"
#include "SharedLogging.h"

Q_LOGGING_CATEGORY(settingsManagerLog, "settings.manager")
Q_LOGGING_CATEGORY(settingsWriterLog, "settings.manager.writer")

namespace Setting {

WriteWorker::~WriteWorker() {
    delete _settings;
}

void WriteWorker::init() {
    if (!_settings) {
        _settings = new QSettings();
    }
}

void WriteWorker::start() {
    init();
}

void WriteWorker::setValue(const QString& key, const QVariant& value) {
    init();
    // Echoes of loaded values and saves of unchanged handles must not rewrite the file.
    if (_settings->contains(key) && _settings->value(key) == value) {
        return;
    }
    _settings->setValue(key, value);
}

void WriteWorker::removeKey(const QString& key) {
    init();
    _settings->remove(key);
}

void WriteWorker::clearAllSettings() {
    init();
    _settings->clear();
    _settings->sync();
}

void WriteWorker::sync() {
    init();
    _settings->sync();
}

void WriteWorker::threadFinished() {
    init();
    qCDebug(settingsWriterLog) << "Settings write worker syncing and terminating";
    _settings->sync();
    deleteLater();
}

void WriteWorker::terminate() {
    init();
    qCDebug(settingsWriterLog) << "Settings write worker being asked to terminate. Syncing and terminating.";
    _settings->sync();
    deleteLater();
    QThread::currentThread()->exit(0);
}

Manager::Manager(QObject* parent) : QObject(parent), ReadWriteLockable(QReadWriteLock::Recursive) {
    auto* worker = new WriteWorker();
    qCDebug(settingsManagerLog) << "Initializing settings write thread";

    _writerThread.setObjectName(QStringLiteral("Settings Writer"));
    worker->moveToThread(&_writerThread);
    connect(&_writerThread, &QThread::finished, worker, &WriteWorker::threadFinished, Qt::QueuedConnection);
    connect(this, &Manager::valueChanged, worker, &WriteWorker::setValue, Qt::QueuedConnection);
    connect(this, &Manager::keyRemoved, worker, &WriteWorker::removeKey, Qt::QueuedConnection);
    connect(this, &Manager::syncRequested, worker, &WriteWorker::sync, Qt::QueuedConnection);
    connect(this, &Manager::clearAllSettingsRequested, worker, &WriteWorker::clearAllSettings, Qt::QueuedConnection);
    connect(this, &Manager::terminationRequested, worker, &WriteWorker::terminate, Qt::BlockingQueuedConnection);
    _writerThread.start(QThread::InheritPriority);

    QSettings settings;
    _fileName = settings.fileName();
    for (const QString& key : settings.allKeys()) {
        QVariant stored = settings.value(key);
        // An unreadable entry (already reported by the format) must not hide the caller's default.
        if (stored.isValid()) {
            _settings.insert(key, stored);
        }
    }
}

Manager::~Manager() {
    if (_writerThread.isRunning()) {
        terminateWriter();
    }
}

void Manager::registerHandle(Interface* handle) {
    const QString key = handle->getKey();
    withWriteLock([&] {
        if (_handles.contains(key)) {
            qCWarning(settingsManagerLog).nospace()
                << "Setting::Manager::registerHandle(): Key registered more than once, overriding: " << key;
        }
        _handles.insert(key, handle);
    });
}

void Manager::removeHandle(const QString& key) {
    withWriteLock([&] { _handles.remove(key); });
}

void Manager::loadSetting(Interface* handle) {
    const QString key = handle->getKey();
    withWriteLock([&] {
        // A lookup only: an entry for a key with nothing stored would answer later reads in place
        // of their defaults.
        auto found = _settings.constFind(key);
        if (found != _settings.constEnd() && found->isValid()) {
            handle->setVariant(*found);
        }
    });
}

void Manager::saveSetting(Interface* handle) {
    const QString key = handle->getKey();
    if (handle->isSet()) {
        const QVariant value = handle->getVariant();
        withWriteLock([&] {
            _settings.insert(key, value);
            emit valueChanged(key, value);
        });
    } else {
        withWriteLock([&] {
            _settings.remove(key);
            emit keyRemoved(key);
        });
    }
}

QVariant Manager::value(const QString& key, const QVariant& defaultValue) const {
    return withReadLock([&] { return _settings.value(key, defaultValue); });
}

// Each change is handed to the writer while the lock is still held: emitted after it, two threads
// changing one key could reach the writer in the other order than the map took them, and the file
// would keep the value the map had already replaced. Queued emissions only post an event.
void Manager::setValue(const QString& key, const QVariant& value) {
    withWriteLock([&] {
        _settings.insert(key, value);
        emit valueChanged(key, value);
    });
}

void Manager::remove(const QString& key) {
    withWriteLock([&] {
        _settings.remove(key);
        emit keyRemoved(key);
    });
}

void Manager::clearAllSettings() {
    withWriteLock([&] {
        _settings.clear();
        emit clearAllSettingsRequested();
    });
}

void Manager::terminateWriter() {
    qCDebug(settingsManagerLog) << "Terminating settings writer thread";
    if (_writerThread.isRunning()) {
        emit terminationRequested();
        _writerThread.exit(0);
        _writerThread.wait(_writerWaitMsecs);
    }
    qCDebug(settingsManagerLog) << "Settings writer terminated";
}

} // namespace Setting

namespace settingsLifecycle {

// Held apart from the registry, which may have let go of the store by the time the
// application object is destroyed.
QPointer<Setting::Manager>& storeToStop() {
    static QPointer<Setting::Manager> store;
    return store;
}

} // namespace settingsLifecycle

void prepareSettingsFile() {
    QSettings::setDefaultFormat(jsonSettingsFormat());
    QSettings settings;
    qCDebug(sharedLog) << "Settings file:" << settings.fileName();

    if (settings.allKeys().isEmpty()) {
        importIniSettings(settings);
    }

    const QString lockFileName = settings.fileName() + QStringLiteral(".lock");
    if (QFile::exists(lockFileName)) {
        const bool deleted = QFile::remove(lockFileName);
        qCDebug(sharedLog) << (deleted ? "Deleted" : "Failed to delete") << "settings lock file" << lockFileName;
    }

    DependencyManager::set<Setting::Manager>();
    qAddPreRoutine(scheduleSettingsShutdown);
}

void scheduleSettingsShutdown() {
    static bool scheduled = false;
    settingsLifecycle::storeToStop() = DependencyManager::get<Setting::Manager>().data();
    if (!scheduled) {
        scheduled = true;
        qAddPostRoutine(settingsShutdown);
    }
}

void settingsShutdown() {
    if (auto store = settingsLifecycle::storeToStop()) {
        store->terminateWriter();
    }
    qCDebug(sharedLog) << "Settings thread stopped.";
}
