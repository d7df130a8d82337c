#pragma once

// The "Script" global: the script's face of its own manager, plus identifiers, Base64 and diagnostics.

#include <memory>

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtCore/QVariantMap>

#include "ScriptValue.h"

class QTimer;
class ScriptException;
class ScriptManager;

// Made only for scripts that test the garbage collector: it has nothing of its own.
class TestQObject : public QObject {
    Q_OBJECT
};

class ScriptManagerScriptingInterface : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString context READ getContext)
    Q_PROPERTY(QString type READ getTypeAsString)
    Q_PROPERTY(QString fileName READ getAbsoluteFilename CONSTANT)
public:
    explicit ScriptManagerScriptingInterface(ScriptManager* parent);

    Q_INVOKABLE void stop(bool marshal);
    Q_INVOKABLE void stop() { stop(false); }
    Q_INVOKABLE void registerValue(const QString& valueName, const ScriptValue& value);
    Q_INVOKABLE QString formatException(const ScriptValue& exception, bool includeExtendedDetails);
    Q_INVOKABLE QTimer* setInterval(const ScriptValue& function, int intervalMS);
    Q_INVOKABLE QTimer* setTimeout(const ScriptValue& function, int timeoutMS);
    Q_INVOKABLE void clearInterval(QTimer* timer);
    Q_INVOKABLE void clearInterval(const QVariantMap&) {}
    Q_INVOKABLE void clearTimeout(QTimer* timer);
    Q_INVOKABLE void clearTimeout(const QVariantMap&) {}
    Q_INVOKABLE void print(const QString& message);
    Q_INVOKABLE QUrl resolvePath(const QString& path);
    Q_INVOKABLE QUrl resourcesPath();
    Q_INVOKABLE void beginProfileRange(const QString& label);
    Q_INVOKABLE void endProfileRange(const QString& label);
    Q_INVOKABLE void requestGarbageCollection();
    Q_INVOKABLE void logBacktrace(const QString& title);
    Q_INVOKABLE QString getExternalPath(int bucket, const QString& path);
    Q_INVOKABLE void include(const QStringList& includeFiles, const ScriptValue& callback);
    Q_INVOKABLE void include(const QStringList& includeFiles);
    Q_INVOKABLE void include(const QString& includeFile, const ScriptValue& callback);
    Q_INVOKABLE void include(const QString& includeFile);
    Q_INVOKABLE void load(const QString& loadfile);
    Q_INVOKABLE ScriptValue require(const QString& moduleId);
    Q_INVOKABLE void resetModuleCache(bool deleteScriptCache = false);
    Q_INVOKABLE bool isEntityScriptRunning(const QUuid& entityID);
    Q_INVOKABLE void loadEntityScript(const QUuid& entityID, const QString& entityScript, bool forceRedownload);
    Q_INVOKABLE void unloadEntityScript(const QUuid& entityID, bool shouldRemoveFromMap = false);
    Q_INVOKABLE void unloadAllEntityScripts(bool blockingCall = false);
    Q_INVOKABLE void callEntityScriptMethod(const QUuid& entityID, const QString& methodName,
                                            const QStringList& params = QStringList());
    Q_INVOKABLE void callEntityScriptMethod(const QUuid& entityID, const QString& methodName, const QStringList& params,
                                            const QUuid& remoteCallerID);
    Q_INVOKABLE void addEventHandler(const QUuid& entityID, const QString& eventName, const ScriptValue& handler);
    Q_INVOKABLE void removeEventHandler(const QUuid& entityID, const QString& eventName, const ScriptValue& handler);
    // Public: scripts reach it as require.resolve, and only public members are bound.
    Q_INVOKABLE QString _requireResolve(const QString& moduleId, const QString& relativeTo = QString());

    Q_INVOKABLE QString getContext() const;
    Q_INVOKABLE QString getTypeAsString() const;
    Q_INVOKABLE QString getAbsoluteFilename() const;
    Q_INVOKABLE bool isClientScript() const;
    Q_INVOKABLE bool isEntityClientScript() const;
    Q_INVOKABLE bool isEntityServerScript() const;
    Q_INVOKABLE bool isAgentScript() const;
    Q_INVOKABLE bool isDebugMode() const { return false; }
    Q_INVOKABLE QUuid generateUUID() const { return QUuid::createUuid(); }
    Q_INVOKABLE QByteArray atob(const QString& base64) const { return QByteArray::fromBase64(base64.toUtf8()); }
    Q_INVOKABLE QString btoa(const QByteArray& binary) const { return QString::fromLatin1(binary.toBase64()); }
    // Diagnostics reveal the engine's internals: client scripts only.
    Q_INVOKABLE QVariantMap getMemoryUsageStatistics();
    Q_INVOKABLE void startCollectingObjectStatistics();
    Q_INVOKABLE void dumpHeapObjectStatistics();
    Q_INVOKABLE void startProfiling();
    Q_INVOKABLE void stopProfilingAndSave();
    // A test object the garbage collector deletes.
    Q_INVOKABLE ScriptValue createGarbageCollectorDebuggingObject();
    // All of the entity-script server's log for this script; an entity-server script names its entity.
    Q_INVOKABLE void requestServerEntityScriptMessages();
    Q_INVOKABLE void requestServerEntityScriptMessages(const QUuid& entityID);
    Q_INVOKABLE void removeServerEntityScriptMessagesRequest();
    Q_INVOKABLE void removeServerEntityScriptMessagesRequest(const QUuid& entityID);

Q_SIGNALS:
    void scriptLoaded(const QString& scriptFilename);
    void errorLoadingScript(const QString& scriptFilename);
    void update(float deltaTime);
    void scriptEnding();
    void printedMessage(const QString& message, const QString& scriptName);
    void errorMessage(const QString& message, const QString& scriptName);
    void warningMessage(const QString& message, const QString& scriptName);
    void infoMessage(const QString& message, const QString& scriptName);
    void runningStateChanged();
    void clearDebugWindow();
    void loadScript(const QString& scriptName, bool isUserLoaded);
    void reloadScript(const QString& scriptName, bool isUserLoaded);
    void doneRunning();
    void unhandledException(const ScriptValue& exception);

private Q_SLOTS:
    void scriptManagerException(std::shared_ptr<ScriptException> exception);

private:
    bool allowDiagnostics(const char* operation);
    // Entity-server scripts must name an entity, other scripts must not; false (and a script error) otherwise.
    bool checkEntityMessagesCall(bool withEntity, const char* operation);
    // Entity hosts run domain content: it may not load, unload or impersonate other entities' scripts.
    bool refuseInEntityHost(const char* operation);

    ScriptManager* _manager;
    bool _reportingException{false};
};
