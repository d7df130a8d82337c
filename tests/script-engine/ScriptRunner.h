#pragma once

// Runs a script on its own thread for a test: collects what it prints and ends it, thread included.

#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <ScriptManager.h>

namespace zorb::test {

// Messages arrive on the script thread; tests read them on theirs.
class MessageLog {
public:
    void attach(ScriptManager* manager) {
        auto add = [this](QStringList& list, const QString& message) {
            QMutexLocker lock(&_mutex);
            list.append(message);
            const char* level = &list == &_printed ? "log" : &list == &_warnings ? "warn" : "error";
            _lines.append(QString(level) + ": " + message);
        };
        QObject::connect(
            manager, &ScriptManager::printedMessage, manager,
            [this, add](const QString& message, const QString&) { add(_printed, message); }, Qt::DirectConnection);
        QObject::connect(
            manager, &ScriptManager::warningMessage, manager,
            [this, add](const QString& message, const QString&) { add(_warnings, message); }, Qt::DirectConnection);
        QObject::connect(
            manager, &ScriptManager::errorMessage, manager,
            [this, add](const QString& message, const QString&) { add(_errors, message); }, Qt::DirectConnection);
        QObject::connect(
            manager, &ScriptManager::infoMessage, manager,
            [this](const QString& message, const QString&) {
                QMutexLocker lock(&_mutex);
                _lines.append("info: " + message);
            },
            Qt::DirectConnection);
    }
    // Every message of every level in order, each prefixed with its level.
    QStringList lines() const {
        QMutexLocker lock(&_mutex);
        return _lines;
    }
    void clear() {
        QMutexLocker lock(&_mutex);
        _printed.clear();
        _warnings.clear();
        _errors.clear();
        _lines.clear();
    }
    QStringList printed() const {
        QMutexLocker lock(&_mutex);
        return _printed;
    }
    QStringList warnings() const {
        QMutexLocker lock(&_mutex);
        return _warnings;
    }
    QStringList errors() const {
        QMutexLocker lock(&_mutex);
        return _errors;
    }

private:
    mutable QMutex _mutex;
    QStringList _printed;
    QStringList _warnings;
    QStringList _errors;
    QStringList _lines;
};

class ScriptRunner {
public:
    ScriptRunner(const QString& text, ScriptManager::Context context = ScriptManager::NETWORKLESS_TEST_CONTEXT,
                 const QString& name = QStringLiteral("about:test.js")) {
        manager = newScriptManager(context, text, name);
        log.attach(manager.get());
    }
    ~ScriptRunner() { finish(); }

    void start() {
        manager->runInThread();
        thread = manager->thread();
    }

    // Stops the script and waits until its manager and thread are gone.
    void finish() {
        if (!manager) {
            return;
        }
        manager->stop(true);
        manager->waitTillDoneRunning();
        // Managers the registry did not launch leave it themselves.
        manager->removeFromScriptEngines();
        manager.reset();
        if (thread) {
            QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 10000);
        }
    }

    ScriptManagerPointer manager;
    QPointer<QThread> thread;
    MessageLog log;
};

} // namespace zorb::test
