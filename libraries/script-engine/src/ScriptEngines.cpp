// The registry of the client's scripts: loads them by URL, reuses, lists, stops and restarts them,
// remembers the user's scripts across runs and stops them all at quit.

#include "ScriptEngines.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include <FileUtils.h>
#include <PathUtils.h>
#include <SettingHandle.h>
#include <SettingsAccessor.h>
#include <ThreadHelpers.h>

#include "ScriptCache.h"
#include "ScriptEngine.h"
#include "ScriptEngineLogging.h"
#include "Scriptable.h"

const QUrl ScriptEngines::DEFAULT_SCRIPTS_URL{QStringLiteral("file:///~//defaultScripts.js")};

namespace {

const QString RUNNING_SCRIPTS_KEY = QStringLiteral("RunningScripts");
const QString TILDE_PREFIX = QStringLiteral("/~/");

bool isWebScheme(const QString& scheme) {
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("atp");
}

// Whether a canonical path is the folder or lies in it, by whole path components.
bool pathIsWithin(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty()) {
        return false;
    }
    return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

} // namespace

ScriptEngines::ScriptEngines(ScriptManager::Context context, const QUrl& defaultScriptsOverride)
    : _context(context), _defaultScriptsOverride(defaultScriptsOverride),
      _runningScriptsHandle(RUNNING_SCRIPTS_KEY, QVariantList{QVariant(DEFAULT_SCRIPTS_URL)}) {
    qRegisterMetaType<ScriptManagerPointer>();
    _scriptGatekeeper.initialize();
    _scriptsModelFilter.setSourceModel(&_scriptsModel);
    _scriptsModelFilter.sort(0, Qt::AscendingOrder);
    _scriptsModelFilter.setDynamicSortFilter(true);
}

ScriptEngines::~ScriptEngines() = default;

// ---- URL forms

QUrl ScriptEngines::shortenScriptURL(const QUrl& url) {
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("file")) {
        const QUrl folder = PathUtils::defaultScriptsLocation();
        const QString folderPath = folder.path();
        const QString path = url.path();
        // Only whole components: a sibling folder whose name begins with the folder's is not inside.
        if (!folderPath.isEmpty() && folder.scheme() == url.scheme() && folder.host() == url.host() &&
            path.startsWith(folderPath) && (path.size() == folderPath.size() || path.at(folderPath.size()) == '/')) {
            QUrl shortened = url;
            shortened.setPath(TILDE_PREFIX + path.mid(folderPath.size()));
            return shortened;
        }
        return url;
    }
    if (isWebScheme(scheme)) {
        return url;
    }
    return QUrl();
}

QUrl ScriptEngines::normalizeScriptURL(const QUrl& rawScriptURL) {
    const QUrl url = shortenScriptURL(rawScriptURL);
    const QString scheme = url.scheme();
    if (isWebScheme(scheme)) {
        return url;
    }
    if (scheme != QLatin1String("file")) {
        return QUrl();
    }
    if (!url.path().startsWith(TILDE_PREFIX)) {
        return url;
    }
    const QString folderPath = PathUtils::defaultScriptsLocation().toLocalFile();
    QStringList parts = url.path().split('/');
    parts.removeFirst();
    parts.removeFirst();
    const QString candidate = QFileInfo(folderPath + '/' + parts.join('/')).canonicalFilePath();
    if (pathIsWithin(candidate, QFileInfo(folderPath).canonicalFilePath())) {
        QUrl expanded = QUrl::fromLocalFile(candidate);
        if (rawScriptURL.path().endsWith('/') && !expanded.path().endsWith('/')) {
            expanded.setPath(expanded.path() + '/');
        }
        return expanded;
    }
    qCWarning(scriptengine) << "Script.include() ignoring file path"
                            << "-- outside of standard libraries: " << candidate << folderPath;
    return rawScriptURL;
}

// ---- loading

void ScriptEngines::loadOneScript(const QString& scriptFilename) {
    loadScript(QUrl(scriptFilename), true, false, false, false, false);
}

void ScriptEngines::loadDefaultScripts() {
    loadScript(DEFAULT_SCRIPTS_URL, true, false, false, false, false);
}

bool ScriptEngines::refuseNonClientCaller(const char* operation) {
    // The script whose call is being served on this thread, if any.
    std::shared_ptr<ScriptEngine> engine = Scriptable::engine();
    ScriptManager* caller = ScriptManager::fromEngine(engine.get());
    if (caller && !caller->isClientScript()) {
        qCWarning(scriptengine).noquote() << "ScriptEngines::" + QString(operation) + " refused to a"
                                          << caller->getContext() << "script:" << caller->getFilename();
        return true;
    }
    return false;
}

ScriptManagerPointer ScriptEngines::loadScript(const QUrl& scriptFilename, bool isUserLoaded, bool loadScriptFromEditor,
                                               bool activateMainWindow, bool reload, bool quitWhenFinished) {
    if (QThread::currentThread() != thread()) {
        if (refuseNonClientCaller("loadScript")) {
            return ScriptManagerPointer();
        }
        ScriptManagerPointer result;
        blockingInvokeMethod("ScriptEngines::loadScript", this, [&] {
            result = loadScript(scriptFilename, isUserLoaded, loadScriptFromEditor, activateMainWindow, reload,
                                quitWhenFinished);
        });
        return result;
    }
    static const QStringList KNOWN_SCHEMES{"http", "https", "atp", "file", "about"};
    QUrl scriptUrl;
    if (!scriptFilename.isValid() || !KNOWN_SCHEMES.contains(scriptFilename.scheme())) {
        scriptUrl = shortenScriptURL(QUrl::fromLocalFile(scriptFilename.toString()));
    } else {
        scriptUrl = shortenScriptURL(scriptFilename);
    }
    scriptUrl = QUrl(selectResourceFile(scriptUrl.toString()));

    ScriptManagerPointer existing = getScriptEngine(scriptUrl);
    if (existing && !existing->isStopping()) {
        return existing;
    }
    ScriptManagerPointer manager =
        newScriptManager(_context, QString(), QStringLiteral("about:") + scriptFilename.fileName(QUrl::FullyDecoded));
    manager->setUserLoaded(isUserLoaded);
    manager->setQuitWhenFinished(quitWhenFinished);
    manager->setTerminationGraceMs(_terminationGraceMs);
    if (scriptFilename.isEmpty() || !scriptUrl.isValid() || scriptUrl.isEmpty()) {
        launchScriptEngine(manager);
        return manager;
    }
    connect(manager.get(), &ScriptManager::scriptLoaded, this, &ScriptEngines::onScriptEngineLoaded);
    connect(manager.get(), &ScriptManager::errorLoadingScript, this, &ScriptEngines::onScriptEngineError);
    if (quitWhenFinished) {
        connect(manager.get(), &ScriptManager::finished, qApp, [] { QCoreApplication::quit(); });
    }
    manager->loadURL(scriptUrl, reload);
    return manager;
}

void ScriptEngines::launchScriptEngine(ScriptManagerPointer manager) {
    connect(manager.get(), &ScriptManager::finished, this, &ScriptEngines::onScriptFinished, Qt::DirectConnection);
    connect(
        manager.get(), &ScriptManager::loadScript, manager.get(),
        [this](const QString& scriptName, bool isUserLoaded) {
            loadScript(QUrl(scriptName), isUserLoaded, false, false, false, false);
        },
        Qt::DirectConnection);
    connect(
        manager.get(), &ScriptManager::reloadScript, manager.get(),
        [this](const QString& scriptName, bool isUserLoaded) {
            loadScript(QUrl(scriptName), isUserLoaded, false, false, true, false);
        },
        Qt::DirectConnection);
    runScriptInitializers(manager);
    manager->runInThread();
}

void ScriptEngines::onScriptEngineLoaded(const QString& rawScriptURL) {
    auto* sender = qobject_cast<ScriptManager*>(QObject::sender());
    if (!sender) {
        return;
    }
    ScriptManagerPointer manager = sender->shared_from_this();
    launchScriptEngine(manager);
    {
        QWriteLocker lock(&_scriptManagersHashLock);
        _scriptManagersHash.insert(shortenScriptURL(QUrl(rawScriptURL)), manager);
    }
    saveScripts();
    Q_EMIT scriptCountChanged();
}

void ScriptEngines::onScriptEngineError(const QString& scriptFilename) {
    qCDebug(scriptengine) << "Application::loadScript(), script failed to load...";
    // A script that never runs must not keep its manager (and its engine) until quit.
    if (auto* sender = qobject_cast<ScriptManager*>(QObject::sender())) {
        removeScriptEngine(sender->shared_from_this());
    }
    Q_EMIT scriptLoadError(scriptFilename, QString());
}

void ScriptEngines::onScriptFinished(const QString& rawScriptURL, ScriptManagerPointer manager) {
    bool removed = false;
    {
        QWriteLocker lock(&_scriptManagersHashLock);
        const QUrl key = shortenScriptURL(QUrl(rawScriptURL));
        for (auto it = _scriptManagersHash.find(key); it != _scriptManagersHash.end() && it.key() == key; ++it) {
            if (it.value() == manager) {
                _scriptManagersHash.erase(it);
                removed = true;
                break;
            }
        }
    }
    // Finishing scripts call this on their own thread, where there is nothing to wait for (and the
    // wait would only log that it can't).
    if (manager->thread() != QThread::currentThread()) {
        manager->waitTillDoneRunning(false);
    }
    removeScriptEngine(manager);
    if (removed && !_isReloadingAllScripts) {
        saveScripts();
        Q_EMIT scriptCountChanged();
    }
}

// ---- the collections

QStringList ScriptEngines::getRunningScripts() {
    QReadLocker lock(&_scriptManagersHashLock);
    QStringList result;
    for (auto it = _scriptManagersHash.cbegin(); it != _scriptManagersHash.cend(); ++it) {
        result.append(it.key().toString());
    }
    return result;
}

ScriptManagerPointer ScriptEngines::getScriptEngine(const QUrl& url) {
    QReadLocker lock(&_scriptManagersHashLock);
    return _scriptManagersHash.value(shortenScriptURL(url));
}

void ScriptEngines::addScriptEngine(ScriptManagerPointer manager) {
    if (_isStopped) {
        return;
    }
    QMutexLocker lock(&_allScriptsMutex);
    _allKnownScriptManagers.insert(manager.get(), manager);
}

void ScriptEngines::removeScriptEngine(ScriptManagerPointer manager) {
    if (!_isStopped) {
        QMutexLocker lock(&_allScriptsMutex);
        _allKnownScriptManagers.remove(manager.get());
    }
    dropEntityMessagesRequests(manager.get());
}

int ScriptEngines::knownScriptCount() {
    QMutexLocker lock(&_allScriptsMutex);
    return _allKnownScriptManagers.size();
}

// ---- saving and restoring

void ScriptEngines::saveScripts() {
    if (QCoreApplication::closingDown()) {
        qCWarning(scriptengine) << "Trying to save scripts during shutdown.";
        return;
    }
    if (_defaultScriptsLocationOverridden) {
        _runningScriptsHandle.set(QVariantList{QVariant(DEFAULT_SCRIPTS_URL)});
        return;
    }
    QVariantList list;
    {
        QReadLocker lock(&_scriptManagersHashLock);
        for (auto it = _scriptManagersHash.cbegin(); it != _scriptManagersHash.cend(); ++it) {
            if (it.value()->isUserLoaded() && !it.value()->isQuitWhenFinished()) {
                list.append(QVariant(shortenScriptURL(it.key()).toString()));
            }
        }
    }
    if (_defaultScriptsWasRunning) {
        list.append(QVariant(DEFAULT_SCRIPTS_URL));
    }
    _runningScriptsHandle.set(list);
}

void ScriptEngines::loadScripts() {
    bool foundLegacy = false;
    {
        SettingsAccessor settings;
        const int size = settings.beginReadArray(RUNNING_SCRIPTS_KEY);
        for (int i = 0; i < size; ++i) {
            settings.setArrayIndex(i);
            const QString value = settings.value(QStringLiteral("script")).toString();
            if (!value.isEmpty()) {
                loadScript(QUrl(value), true, false, false, false, false);
                foundLegacy = true;
            }
        }
        settings.endArray();
        if (foundLegacy) {
            // The accessor removes by full key, so each element goes by name.
            for (int i = 0; i < size; ++i) {
                settings.remove(RUNNING_SCRIPTS_KEY + QStringLiteral("/%1/script").arg(i + 1));
            }
            settings.remove(RUNNING_SCRIPTS_KEY + QStringLiteral("/size"));
        }
    }
    if (foundLegacy) {
        return;
    }
    for (const QVariant& entry : _runningScriptsHandle.get()) {
        const QUrl url = entry.toUrl();
        if (url.isEmpty()) {
            continue;
        }
        if (!_defaultScriptsOverride.isEmpty() && url == DEFAULT_SCRIPTS_URL) {
            _defaultScriptsWasRunning = true;
        } else {
            loadScript(url, true, false, false, false, false);
        }
    }
    if (!_defaultScriptsOverride.isEmpty()) {
        loadScript(_defaultScriptsOverride, false, false, false, false, false);
    }
}

// ---- stopping

bool ScriptEngines::stopScript(const QString& rawScriptURL, bool restart) {
    if (refuseNonClientCaller("stopScript")) {
        return false;
    }
    QUrl key = shortenScriptURL(QUrl(rawScriptURL));
    if (!key.isValid() || key.isEmpty()) {
        key = shortenScriptURL(QUrl::fromLocalFile(rawScriptURL));
    }
    QReadLocker lock(&_scriptManagersHashLock);
    if (!_scriptManagersHash.contains(key)) {
        return false;
    }
    ScriptManagerPointer manager = _scriptManagersHash.value(key);
    if (!manager) {
        return false;
    }
    if (restart) {
        const bool isUserLoaded = manager->isUserLoaded();
        if (QSharedPointer<ScriptCache> cache = DependencyManager::get<ScriptCache>()) {
            cache->deleteScript(normalizeScriptURL(key));
        }
        if (!manager->isStopping()) {
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = connect(manager.get(), &ScriptManager::finished, this,
                                  [this, isUserLoaded, connection](const QString& finishedName) {
                                      disconnect(*connection);
                                      loadScript(QUrl(finishedName), isUserLoaded, false, false, true, false);
                                  });
        }
    }
    manager->stop(false);
    return true;
}

void ScriptEngines::reloadAllScripts() {
    if (refuseNonClientCaller("reloadAllScripts")) {
        return;
    }
    qCDebug(scriptengine) << "reloadAllScripts -- clearing caches";
    if (QSharedPointer<ScriptCache> cache = DependencyManager::get<ScriptCache>()) {
        cache->clearCache();
    }
    qCDebug(scriptengine) << "reloadAllScripts -- stopping all scripts";
    stopAllScripts(true);
}

void ScriptEngines::stopAllScripts(bool restart) {
    if (refuseNonClientCaller("stopAllScripts")) {
        return;
    }
    QThreadPool::globalInstance()->start([this, restart] { stopAllScriptsNow(restart); });
}

void ScriptEngines::stopAllScriptsNow(bool restart) {
    QMultiHash<QUrl, ScriptManagerPointer> copy;
    {
        QReadLocker lock(&_scriptManagersHashLock);
        copy = _scriptManagersHash;
    }
    if (_isReloadingAllScripts) {
        return;
    }
    for (auto it = copy.cbegin(); it != copy.cend(); ++it) {
        ScriptManagerPointer manager = it.value();
        if (manager->isFinished() || manager->isStopping()) {
            continue;
        }
        const bool isOverrideScript = it.key().toString() == _defaultScriptsOverride.toString();
        if (restart && (manager->isUserLoaded() || isOverrideScript)) {
            _isReloadingAllScripts = true;
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = connect(manager.get(), &ScriptManager::finished, this,
                                  [this, isOverrideScript, connection](const QString& finishedName) {
                                      disconnect(*connection);
                                      loadScript(QUrl(finishedName), !isOverrideScript, false, false, true, false);
                                  });
        }
        manager->stop(false);
        manager->waitTillDoneRunning(false);
    }
    if (restart) {
        qCDebug(scriptengine) << "stopAllScripts -- emitting scriptsReloading";
        QMetaObject::invokeMethod(this, [this] {
            QTimer::singleShot(_reloadGuardMs, this, [this] { _isReloadingAllScripts = false; });
            Q_EMIT scriptsReloading();
        });
    }
}

void ScriptEngines::shutdownScripting() {
    _isStopped = true;
    QMutexLocker lock(&_allScriptsMutex);
    qCDebug(scriptengine) << "Stopping all scripts.... currently known scripts:" << _allKnownScriptManagers.size();
    const QList<ScriptManagerPointer> managers = _allKnownScriptManagers.values();
    for (const ScriptManagerPointer& manager : managers) {
        if (manager->isRunning()) {
            const QString name = manager->getFilename();
            qCDebug(scriptengine) << "about to shutdown script:" << name;
            manager->disconnect(this);
            manager->setTerminationGraceMs(_terminationGraceMs);
            manager->stop(false);
            qCDebug(scriptengine) << "waiting on script:" << name;
            manager->waitTillDoneRunning(true);
            qCDebug(scriptengine) << "done waiting on script:" << name;
        }
        _allKnownScriptManagers.remove(manager.get());
    }
    qCDebug(scriptengine) << "DONE Stopping all scripts....";
}

// ---- lists and messages

QVariantList ScriptEngines::getRunning() {
    QVariantList result;
    for (const QString& running : getRunningScripts()) {
        QUrl runningURL(running);
        if (!runningURL.isValid()) {
            runningURL = QUrl::fromLocalFile(runningURL.toDisplayString(QUrl::FullyEncoded));
        }
        const QUrl normalized = normalizeScriptURL(runningURL);
        QVariantMap entry;
        entry.insert(QStringLiteral("name"), runningURL.fileName());
        entry.insert(QStringLiteral("path"), normalized.isLocalFile() ? normalized.toLocalFile()
                                                                      : normalized.toDisplayString(QUrl::FullyEncoded));
        entry.insert(QStringLiteral("url"), shortenScriptURL(QUrl(runningURL.toString())).toString());
        entry.insert(QStringLiteral("local"), runningURL.isLocalFile());
        result.append(entry);
    }
    return result;
}

void ScriptEngines::onPrintedMessage(const QString& message, const QString& scriptName) {
    Q_EMIT printedMessage(message, scriptName);
}

void ScriptEngines::onErrorMessage(const QString& message, const QString& scriptName) {
    Q_EMIT errorMessage(message, scriptName);
}

void ScriptEngines::onWarningMessage(const QString& message, const QString& scriptName) {
    Q_EMIT warningMessage(message, scriptName);
}

void ScriptEngines::onInfoMessage(const QString& message, const QString& scriptName) {
    Q_EMIT infoMessage(message, scriptName);
}

void ScriptEngines::onErrorLoadingScript(const QString& url) {
    Q_EMIT errorLoadingScript(url);
}

void ScriptEngines::onClearDebugWindow() {
    Q_EMIT clearDebugWindow();
}
