#pragma once

// The registry of the client's scripts: loads them by URL, reuses, lists, stops and restarts them,
// remembers the user's scripts across runs and stops them all at quit.

#include <atomic>
#include <functional>
#include <mutex>

#include <QtCore/QHash>
#include <QtCore/QMultiHash>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtCore/QVariantList>

#include <DependencyManager.h>
#include <SettingHandle.h>

#include "ScriptGatekeeper.h"
#include "ScriptManager.h"
#include "ScriptsModel.h"
#include "ScriptsModelFilter.h"

class ScriptContext;
class ScriptEngine;

// Callbacks run on every new script before it starts.
template <typename T>
class ScriptInitializerMixin {
public:
    using Initializer = std::function<void(T)>;
    virtual ~ScriptInitializerMixin() = default;
    virtual void registerScriptInitializer(Initializer initializer) {
        std::lock_guard<std::mutex> lock(_initializersMutex);
        _initializers.push_back(std::move(initializer));
    }
    virtual int runScriptInitializers(T value) {
        std::lock_guard<std::mutex> lock(_initializersMutex);
        for (const Initializer& initializer : _initializers) {
            initializer(value);
        }
        return static_cast<int>(_initializers.size());
    }

private:
    std::mutex _initializersMutex;
    std::vector<Initializer> _initializers;
};

class ScriptEngines : public QObject, public Dependency, public ScriptInitializerMixin<ScriptManagerPointer> {
    Q_OBJECT
    Q_PROPERTY(ScriptsModel* scriptsModel READ scriptsModel CONSTANT)
    Q_PROPERTY(ScriptsModelFilter* scriptsModelFilter READ scriptsModelFilter CONSTANT)
    Q_PROPERTY(QString debugScriptUrl READ getDebugScriptUrl WRITE setDebugScriptUrl)
    Q_PROPERTY(QString defaultScriptsPath READ getDefaultScriptsLocation)
public:
    static const QUrl DEFAULT_SCRIPTS_URL;

    explicit ScriptEngines(ScriptManager::Context context, const QUrl& defaultScriptsOverride = QUrl());
    ~ScriptEngines() override;

    static QUrl shortenScriptURL(const QUrl& url);
    static QUrl normalizeScriptURL(const QUrl& rawScriptURL);

    Q_INVOKABLE void loadOneScript(const QString& scriptFilename);
    Q_INVOKABLE ScriptManagerPointer loadScript(const QUrl& scriptFilename = QString(), bool isUserLoaded = true,
                                                bool loadScriptFromEditor = false, bool activateMainWindow = false,
                                                bool reload = false, bool quitWhenFinished = false);
    Q_INVOKABLE bool stopScript(const QString& scriptHash, bool restart = false);
    Q_INVOKABLE void reloadAllScripts();
    Q_INVOKABLE void stopAllScripts(bool restart = false);
    Q_INVOKABLE QVariantList getRunning();
    Q_INVOKABLE QVariantList getPublic();
    Q_INVOKABLE QVariantList getLocal();

    ScriptsModel* scriptsModel() { return &_scriptsModel; }
    ScriptsModelFilter* scriptsModelFilter() { return &_scriptsModelFilter; }
    QString getDebugScriptUrl() const { return _debugScriptUrl; }
    void setDebugScriptUrl(const QString& url) { _debugScriptUrl = url; }
    QString getDefaultScriptsLocation() const;
    void reloadLocalFiles();

    // Which scripts asked for the entity-script server's log: all of it, or that of some entities.
    void requestServerEntityScriptMessages(ScriptManager* manager);
    void requestServerEntityScriptMessages(ScriptManager* manager, const QUuid& entityID);
    void removeServerEntityScriptMessagesRequest(ScriptManager* manager);
    void removeServerEntityScriptMessagesRequest(ScriptManager* manager, const QUuid& entityID);

    // The script property "location": the address manager, and a lookup when set.
    static ScriptValue locationGetter(ScriptContext* context, ScriptEngine* engine);
    static ScriptValue locationSetter(ScriptContext* context, ScriptEngine* engine);

    void loadDefaultScripts();
    void loadScripts();
    void saveScripts();
    QStringList getRunningScripts();
    ScriptManagerPointer getScriptEngine(const QUrl& url);
    void addScriptEngine(ScriptManagerPointer manager);
    void removeScriptEngine(ScriptManagerPointer manager);
    // Stops every script at quit; a script that will not stop is cut off after the grace.
    void shutdownScripting();
    bool isStopped() const { return _isStopped; }
    int knownScriptCount();

    void setDefaultScriptsLocationOverridden(bool overridden) { _defaultScriptsLocationOverridden = overridden; }
    // How long a stopping script may run on before its engine abandons the running code.
    void setTerminationGraceMs(int ms) { _terminationGraceMs = ms; }
    // How long a restart of all scripts keeps further restarts away.
    void setReloadGuardMs(int ms) { _reloadGuardMs = ms; }
    bool isReloadingAllScripts() const { return _isReloadingAllScripts; }

Q_SIGNALS:
    void scriptCountChanged();
    void scriptsReloading();
    void scriptLoadError(const QString& filename, const QString& error);
    void printedMessage(const QString& message, const QString& engineName);
    void errorMessage(const QString& message, const QString& engineName);
    void warningMessage(const QString& message, const QString& engineName);
    void infoMessage(const QString& message, const QString& engineName);
    void errorLoadingScript(const QString& url);
    void clearDebugWindow();
    void requestingEntityScriptServerLog(bool areMessagesRequested);

public Q_SLOTS:
    void onPrintedMessage(const QString& message, const QString& scriptName);
    void onErrorMessage(const QString& message, const QString& scriptName);
    void onWarningMessage(const QString& message, const QString& scriptName);
    void onInfoMessage(const QString& message, const QString& scriptName);
    void onErrorLoadingScript(const QString& url);
    void onClearDebugWindow();
    void onScriptFinished(const QString& fileNameString, ScriptManagerPointer manager);

protected Q_SLOTS:
    void onScriptEngineLoaded(const QString& rawScriptURL);
    void onScriptEngineError(const QString& scriptFilename);

    ScriptGatekeeper& scriptGatekeeper() { return _scriptGatekeeper; }

private:
    void launchScriptEngine(ScriptManagerPointer manager);
    // The script-facing entry points serve client scripts only.
    bool refuseNonClientCaller(const char* operation);
    void stopAllScriptsNow(bool restart);
    void dropEntityMessagesRequests(ScriptManager* manager);

    ScriptGatekeeper _scriptGatekeeper;
    ScriptManager::Context _context;
    QReadWriteLock _scriptManagersHashLock;
    QMultiHash<QUrl, ScriptManagerPointer> _scriptManagersHash;
    QMutex _allScriptsMutex;
    QHash<ScriptManager*, ScriptManagerPointer> _allKnownScriptManagers;
    std::atomic<bool> _isStopped{false};
    std::atomic<bool> _isReloadingAllScripts{false};
    bool _defaultScriptsLocationOverridden{false};
    QUrl _defaultScriptsOverride;
    bool _defaultScriptsWasRunning{false};
    std::atomic<int> _terminationGraceMs{5000};
    int _reloadGuardMs{1000};
    Setting::Handle<QVariantList> _runningScriptsHandle;
    ScriptsModel _scriptsModel;
    ScriptsModelFilter _scriptsModelFilter;
    // The lists for the user interface read a model of their own, made when first asked.
    std::unique_ptr<ScriptsModel> _listsModel;
    QString _debugScriptUrl;
    std::mutex _subscriptionsMutex;
    QSet<ScriptManager*> _allEntityMessagesSubscribers;
    QHash<ScriptManager*, QSet<QUuid>> _entityMessagesSubscriptions;
};
