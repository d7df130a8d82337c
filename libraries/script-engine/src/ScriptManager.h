#pragma once

// One running script: its engine, its thread, its 60 Hz loop, its timers and its messages.

#include <atomic>
#include <functional>
#include <memory>

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QSharedPointer>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtCore/QVariantMap>

#include <QtCore/QReadWriteLock>

#include <EntitiesScriptEngineProvider.h>

#include "EntityScriptStatus.h"
#include "ScriptEngineOwner.h"
#include "ScriptValue.h"

class QTimer;
class ScriptEngine;
class ScriptEngines;
class ScriptException;
class ScriptManager;
class ScriptManagerScriptingInterface;
class ConsoleScriptingInterface;
class FrameFileNames;
class Mat4;
class Quat;
class ScriptUUID;
class Vec3;
class PointerEvent;
class Collision;

using ScriptManagerPointer = std::shared_ptr<ScriptManager>;

// A script function with the entity it was registered for (null for ordinary script code).
struct BoundCallback {
    ScriptValue function;
    QUuid entityID;
    QUrl entityScriptURL;
};

class ScriptManager : public QObject,
                      public EntitiesScriptEngineProvider,
                      public std::enable_shared_from_this<ScriptManager> {
    Q_OBJECT
public:
    enum Context {
        CLIENT_CONTEXT = 0,
        ENTITY_CLIENT_CONTEXT = 1,
        ENTITY_SERVER_CONTEXT = 2,
        AGENT_CONTEXT = 3,
        NETWORKLESS_TEST_CONTEXT = 4,
    };
    enum Type { CLIENT = 0, ENTITY_CLIENT = 1, ENTITY_SERVER = 2, AGENT = 3, AVATAR = 4, NETWORKLESS_TEST = 5 };
    Q_ENUM(Type)

    using Initializer = void (*)(ScriptManager*);
    // Static nodes of the two initialiser lists; each registration is pushed at the front.
    struct InitializerNode {
        Initializer function;
        InitializerNode* next;
    };
    static void registerTypeInitializer(InitializerNode* node);
    static void registerScriptInitializer(InitializerNode* node);

    ~ScriptManager() override;

    // The manager behind an engine; null for an engine without one.
    static ScriptManager* fromEngine(const ScriptEngine* engine);

    std::shared_ptr<ScriptEngine> engine() const { return _engine; }
    Context context() const { return _context; }
    Type type() const { return _type; }
    // The own avatar's scripts are marked AVATAR when loaded, so a model change can find them.
    void setType(Type type) { _type = type; }

    void runInThread();
    void run();
    // Blocks until run has ended. An endless script is cut off after the termination grace (the
    // engine abandons the running code); returns false only if it still had not ended after that.
    bool waitTillDoneRunning(bool shouldProcessEvents = false);
    bool isStopped() const;
    bool isFinished() const { return _isFinished; }
    bool isRunning() const { return _isRunning; }
    bool isStopping() const { return _isStopping; }
    bool isDoneRunning() const { return _isDoneRunning; }
    bool isThreaded() const { return _isThreaded; }

    QString getFilename() const;
    QString getAbsoluteFilename() const { return _fileNameString; }
    QString getTypeAsString() const;
    const QString& scriptContents() const { return _scriptContents; }
    void setScriptContents(const QString& contents) { _scriptContents = contents; }
    ScriptValue returnValue() const { return _returnValue; }
    ScriptManagerScriptingInterface* scriptingInterface() const { return _scriptingInterface.get(); }
    ConsoleScriptingInterface* console() const { return _consoleScriptingInterface.get(); }

    bool isUserLoaded() const { return _isUserLoaded; }
    void setUserLoaded(bool value) { _isUserLoaded = value; }
    bool isReloading() const { return _isReloading; }
    bool isQuitWhenFinished() const { return _quitWhenFinished; }
    void setQuitWhenFinished(bool value) { _quitWhenFinished = value; }

    // Asked once per loop pass; update is emitted only while it answers true.
    void setEmitScriptUpdatesFunction(std::function<bool()> function) { _emitScriptUpdates = std::move(function); }
    // How long waitTillDoneRunning lets running code go on before the engine abandons it.
    void setTerminationGraceMs(int ms) { _terminationGraceMs = ms; }

    void removeFromScriptEngines();
    void initializeEngine();

    void logScriptPrinted(const QString& message, const QString& fileName, int lineNumber);
    void logScriptInfo(const QString& message, const QString& fileName, int lineNumber);
    void logScriptWarning(const QString& message, const QString& fileName, int lineNumber);
    void logScriptError(const QString& message, const QString& fileName, int lineNumber);

    // Refuses (with a log line) calls from any thread but the engine's.
    static bool isCallOnScriptThread(ScriptEngine* engine, const QString& methodName);

    void runInEntityEnvironment(const QUuid& entityID, const QUrl& entityScriptURL,
                                const std::function<void()>& operation);
    void callInEntityEnvironment(const QUuid& entityID, const QUrl& entityScriptURL, const ScriptValue& function,
                                 const ScriptValue& thisObject, const ScriptValueList& args);
    QUuid currentEntityIdentifier() const { return _currentEntityIdentifier; }
    QUrl currentEntityScriptURL() const { return _currentEntityScriptURL; }

    ScriptValue evaluate(const QString& sourceCode, const QString& fileName);
    void emitClearDebugWindow() { Q_EMIT clearDebugWindow(); }
    void loadURL(const QUrl& scriptURL, bool reload);
    void disconnectSignals();

    void stopTimersOfEntity(const QUuid& entityID);
    int timerCount() const { return _timerFunctionMap.size(); }
    QString parentURL() const { return _parentURL; }
    void setParentURL(const QString& url) { _parentURL = url; }

    // The include retry limit shared by every include of the process.
    static int maxRetries();

public Q_SLOTS:
    void updateMemoryCost(qlonglong deltaSize);

public:
    Q_INVOKABLE void stop(bool marshal);
    Q_INVOKABLE void stop() { stop(false); }
    Q_INVOKABLE QString getContext() const;
    Q_INVOKABLE bool isClientScript() const { return _context == CLIENT_CONTEXT; }
    Q_INVOKABLE bool isDebugMode() const { return false; }
    Q_INVOKABLE bool isEntityClientScript() const { return _context == ENTITY_CLIENT_CONTEXT; }
    Q_INVOKABLE bool isEntityServerScript() const { return _context == ENTITY_SERVER_CONTEXT; }
    Q_INVOKABLE bool isAgentScript() const { return _context == AGENT_CONTEXT; }
    Q_INVOKABLE void registerValue(const QString& valueName, const ScriptValue& value);
    Q_INVOKABLE QString formatException(const ScriptValue& exception, bool includeExtendedDetails);
    Q_INVOKABLE QTimer* setInterval(const ScriptValue& function, int intervalMS);
    Q_INVOKABLE QTimer* setTimeout(const ScriptValue& function, int timeoutMS);
    Q_INVOKABLE void clearInterval(QTimer* timer) { stopTimer(timer); }
    Q_INVOKABLE void clearInterval(const QVariantMap&) {}
    Q_INVOKABLE void clearTimeout(QTimer* timer) { stopTimer(timer); }
    Q_INVOKABLE void clearTimeout(const QVariantMap&) {}
    Q_INVOKABLE void print(const QString& message);
    Q_INVOKABLE QUrl resolvePath(const QString& path) const;
    Q_INVOKABLE QUrl resourcesPath() const;
    Q_INVOKABLE void beginProfileRange(const QString& label) const;
    Q_INVOKABLE void endProfileRange(const QString& label) const;
    Q_INVOKABLE void requestGarbageCollection();
    Q_INVOKABLE void logBacktrace(const QString& title);

    // Further files run inside this script, in the order given, each at most once per manager.
    Q_INVOKABLE void include(const QStringList& includeFiles, const ScriptValue& callback);
    Q_INVOKABLE void include(const QStringList& includeFiles) { include(includeFiles, ScriptValue()); }
    Q_INVOKABLE void include(const QString& includeFile, const ScriptValue& callback);
    Q_INVOKABLE void include(const QString& includeFile) { include(includeFile, ScriptValue()); }
    Q_INVOKABLE void load(const QString& loadfile);

    // Modules: resolved, fetched once, run in a closure of their own and cached per engine.
    Q_INVOKABLE ScriptValue require(const QString& moduleId);
    Q_INVOKABLE QString _requireResolve(const QString& moduleId, const QString& relativeTo);
    Q_INVOKABLE QString _requireResolve(const QString& moduleId) { return _requireResolve(moduleId, QString()); }
    // What a module id resolved to while its module stays cached, keyed by the id and the base it
    // was resolved against: a warm require then neither resolves nor reads the disk again.
    struct ResolvedModuleId {
        QString path;
        // A local module's canonical file, still checked against the environment at every use.
        QUrl canonical;
        bool inLibrary{false};
        // The default scripts folder as configured when the id was resolved.
        QString library;
    };
    // As _requireResolve; a module still in `loaded` (the module cache) whose file was checked when it
    // was fetched is not looked up on disk again, though it is still checked against the environment.
    // A module found in `loaded` on the way is handed back in `module`; `remembered` receives the
    // record when the id was answered from the ids resolved before.
    QString resolveModule(const QString& moduleId, const QString& relativeTo, const ScriptValue& loaded,
                          FrameFileNames& frames, ScriptValue* module, ResolvedModuleId* remembered = nullptr);
    Q_INVOKABLE void resetModuleCache(bool deleteScriptCache);
    Q_INVOKABLE void resetModuleCache() { resetModuleCache(false); }
    ScriptValue currentModule();
    // The module of the innermost frame whose file is in `cache` (the module cache).
    ScriptValue currentModule(FrameFileNames& frames, const ScriptValue& cache);
    QVariantMap fetchModuleSource(const QString& modulePath, bool forceDownload);
    ScriptValue createModuleObject(const QString& modulePath, const ScriptValue& parent);
    bool registerModuleWithParent(const ScriptValue& module, const ScriptValue& parent);
    ScriptValue instantiateModule(const ScriptValue& module, const QString& sourceCode, bool* threw = nullptr);
    bool isEntityHost() const { return _context == ENTITY_CLIENT_CONTEXT || _context == ENTITY_SERVER_CONTEXT; }

    // Entity scripts: one constructed object per entity, all in this engine.
    Q_INVOKABLE void loadEntityScript(const QUuid& entityID, const QString& entityScript, bool forceRedownload);
    Q_INVOKABLE bool isEntityScriptRunning(const QUuid& entityID);
    QVariant getEntityScriptDetails(const QUuid& entityID);
    // Cancelled at once when there is no global thread pool or the manager is gone by then.
    QFuture<QVariant> getEntityScriptDetailsAsync(const QUuid& entityID) override;
    QList<QUuid> getEntityIDsWithScripts();
    Q_INVOKABLE void unloadEntityScript(const QUuid& entityID, bool shouldRemoveFromMap);
    Q_INVOKABLE void unloadEntityScript(const QUuid& entityID) { unloadEntityScript(entityID, false); }
    Q_INVOKABLE void unloadAllEntityScripts(bool blockingCall);
    Q_INVOKABLE void unloadAllEntityScripts() { unloadAllEntityScripts(false); }
    Q_INVOKABLE void callEntityScriptMethod(const QUuid& entityID, const QString& methodName, const QStringList& params,
                                            const QUuid& remoteCallerID) override;
    Q_INVOKABLE void callEntityScriptMethod(const QUuid& entityID, const QString& methodName,
                                            const QStringList& params) {
        callEntityScriptMethod(entityID, methodName, params, QUuid());
    }
    Q_INVOKABLE void callEntityScriptMethod(const QUuid& entityID, const QString& methodName) {
        callEntityScriptMethod(entityID, methodName, QStringList(), QUuid());
    }
    Q_INVOKABLE void callEntityScriptMethod(const QUuid& entityID, const QString& methodName,
                                            const PointerEvent& event);
    Q_INVOKABLE void callEntityScriptMethod(const QUuid& entityID, const QString& methodName, const QUuid& otherID,
                                            const Collision& collision);
    Q_INVOKABLE void addEventHandler(const QUuid& entityID, const QString& eventName, const ScriptValue& handler);
    Q_INVOKABLE void removeEventHandler(const QUuid& entityID, const QString& eventName, const ScriptValue& handler);
    void forwardHandlerCall(const QUuid& entityID, const QString& eventName, const ScriptValueList& args);
    void removeEventHandlersOfEntity(const QUuid& entityID);
    // The process must be reading a domain from a local file for file: entity scripts to run there.
    static void setDomainURLGetter(std::function<QUrl()> getter);

protected:
    Q_INVOKABLE void entityScriptContentAvailable(const QUuid& entityID, const QString& scriptOrURL,
                                                  const QString& contents, bool isURL, bool success,
                                                  const QString& status);
    Q_INVOKABLE void executeOnScriptThread(std::function<void()> function,
                                           Qt::ConnectionType type = Qt::QueuedConnection);

Q_SIGNALS:
    void scriptLoaded(const QString& scriptFilename);
    void errorLoadingScript(const QString& scriptFilename);
    void update(float deltaTime);
    void scriptEnding();
    void finished(const QString& fileNameString, ScriptManagerPointer manager);
    void printedMessage(const QString& message, const QString& scriptName);
    void errorMessage(const QString& message, const QString& scriptName);
    void warningMessage(const QString& message, const QString& scriptName);
    void infoMessage(const QString& message, const QString& scriptName);
    void printedEntityMessage(const QString& message, const QString& fileName, int lineNumber, const QUuid& entityID,
                              bool isServerScript);
    void errorEntityMessage(const QString& message, const QString& fileName, int lineNumber, const QUuid& entityID,
                            bool isServerScript);
    void warningEntityMessage(const QString& message, const QString& fileName, int lineNumber, const QUuid& entityID,
                              bool isServerScript);
    void infoEntityMessage(const QString& message, const QString& fileName, int lineNumber, const QUuid& entityID,
                           bool isServerScript);
    void runningStateChanged();
    void clearDebugWindow();
    void loadScript(const QString& scriptName, bool isUserLoaded);
    void reloadScript(const QString& scriptName, bool isUserLoaded);
    void doneRunning();
    void unhandledException(std::shared_ptr<ScriptException> exception);
    void releaseEntityPacketSenderMessages(bool wait);
    void entityScriptDetailsUpdated();
    void entityScriptPreloadFinished(const QUuid& entityID);
    void attachDefaultEventHandlers();

private Q_SLOTS:
    void timerFired();

private:
    friend ScriptManagerPointer newScriptManager(Context context, const QString& scriptContents,
                                                 const QString& fileNameString);
    friend class ScriptManagerScriptingInterface;
    ScriptManager(Context context, const QString& scriptContents, const QString& fileNameString);

    class EngineOwner : public ScriptEngineOwner {
    public:
        explicit EngineOwner(ScriptManager* manager) : _manager(manager) {}
        void logScriptError(const QString& message, const QString& fileName, int lineNumber) override;
        void unhandledException(const std::shared_ptr<ScriptException>& exception) override;
        QObject* newClosureScriptObject(ScriptEngine* engine) override;
        QObject* ownerObject() override { return _manager; }

    private:
        ScriptManager* _manager;
    };

    static InitializerNode* scriptInitializerList();
    void mainLoop();
    QTimer* startScriptTimer(const ScriptValue& function, int intervalMS, bool isSingleShot);
    void stopTimer(QTimer* timer);
    void stopAllTimers();
    QTimer* refusedTimer(const char* operation);
    void logMessage(int level, const QString& message, const QString& fileName, int lineNumber);
    // Where the calling script code is: the current context's file and line, else the fallback name.
    QPair<QString, int> callerLocation(const QString& fallbackFileName) const;
    QUrl resolvePathFrom(const QString& path, FrameFileNames& frames) const;
    // What a relative path is resolved against: the calling script's file, else the parent's URL,
    // else this script's own name.
    // `text`, when given, receives the base as written, to key memos by.
    QUrl relativeBase(FrameFileNames& frames, bool pathHasFolder, QString* text = nullptr) const;
    // Local files are reached only by standard-library paths or from code allowed to read them.
    bool mayReachLocalFile(const QUrl& url, bool isStandardLibrary) const;
    bool hasEntityScriptDetails(const QUuid& entityID);
    // A copy of the entity's record when its script runs.
    bool runningEntityScript(const QUuid& entityID, EntityScriptDetails& details);
    // The pointer-event and collision forms: no remote check, arguments made only when called.
    void callEntityEventMethod(const QUuid& entityID, const QString& methodName,
                               const std::function<ScriptValueList()>& arguments);
    void setEntityScriptDetails(const QUuid& entityID, const EntityScriptDetails& details);
    void processPendingEntityContent();
    void reloadIfScriptFileChanged(const QUuid& entityID);
    bool entityScriptAllowed(const QUuid& entityID, const QString& scriptOrURL, bool isURL);
    // Queues the call to the script thread (holding the manager) when made elsewhere; true then.
    bool requeued(std::function<void(ScriptManager*)> call, Qt::ConnectionType type = Qt::AutoConnection);
    void includeFinished(const QList<QUrl>& urls, const QUuid& entityID, const QUrl& entityScriptURL,
                         const ScriptValue& callback, const QMap<QUrl, QString>& data,
                         const QMap<QUrl, QString>& status);

    EngineOwner _engineOwner{this};
    QUuid _currentEntityIdentifier;
    QUrl _currentEntityScriptURL;
    // Canonical paths of the local module files fetched since the last module cache reset.
    QHash<QString, QString> _fetchedModuleFiles;
    QHash<QString, ResolvedModuleId> _resolvedModuleIds;
    Context _context;
    Type _type;
    std::shared_ptr<ScriptEngine> _engine;
    QString _scriptContents;
    QString _parentURL;
    std::atomic<bool> _isFinished{false};
    std::atomic<bool> _isRunning{false};
    std::atomic<bool> _isStopping{false};
    std::atomic<bool> _isDoneRunning{false};
    bool _typesInitialized{false};
    bool _engineInitialized{false};
    QHash<QTimer*, BoundCallback> _timerFunctionMap;
    ScriptValue _returnValue;
    std::atomic<bool> _isThreaded{false};
    qint64 _lastUpdate{0};
    QString _fileNameString;
    std::unique_ptr<ConsoleScriptingInterface> _consoleScriptingInterface;
    std::atomic<bool> _isUserLoaded{false};
    std::atomic<bool> _isReloading{false};
    std::atomic<bool> _quitWhenFinished{false};
    std::function<bool()> _emitScriptUpdates;
    qint64 _totalTimerExecution{0};
    std::atomic<int> _terminationGraceMs{5000};
    QWeakPointer<ScriptEngines> _scriptEngines;
    std::shared_ptr<ScriptManagerScriptingInterface> _scriptingInterface;
    // The math globals; children of the manager, so they follow it to its thread.
    Quat* _quatLibrary{nullptr};
    Vec3* _vec3Library{nullptr};
    Mat4* _mat4Library{nullptr};
    ScriptUUID* _uuidLibrary{nullptr};
    QSet<QUrl> _includedURLs;
    QHash<QUuid, EntityScriptDetails> _entityScripts;
    QReadWriteLock _entityScriptsLock{QReadWriteLock::Recursive};
    QMap<QUuid, PendingEntityContent> _contentAvailableQueue;
    QHash<QUuid, QHash<QString, QList<BoundCallback>>> _registeredHandlers;
    bool _reloadCheckInProgress{false};
    QRecursiveMutex _includeLock;
};

// The only way to make a manager: owned by a shared pointer that deletes it on its own thread.
ScriptManagerPointer newScriptManager(ScriptManager::Context context, const QString& scriptContents,
                                      const QString& fileNameString);

Q_DECLARE_METATYPE(ScriptManagerPointer)
