// Script.include and Script.load: further files run inside this script, or started beside it.

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>

#include <DependencyManager.h>
#include <PathUtils.h>

#include "BatchLoader.h"
#include "ScriptCache.h"
#include "ScriptContext.h"
#include "ScriptEngine.h"
#include "ScriptEngineLogging.h"
#include "ScriptEngines.h"
#include "ScriptException.h"
#include "ScriptManager.h"

namespace {

const QString INCLUDE_TILDE_PREFIX = QStringLiteral("/~/");

// A "/~/" path as the file of the default scripts folder it names, or empty when it leads out of
// the folder. Containment is the registry's, on canonical paths, so symlinks cannot lead out; a
// missing file inside the folder is kept so that the include reports its load error.
QUrl standardLibraryURL(const QString& file, const QUrl& library) {
    const QUrl url = ScriptEngines::normalizeScriptURL(QUrl::fromLocalFile(file));
    if (!url.path().startsWith(INCLUDE_TILDE_PREFIX)) {
        return url;
    }
    QStringList parts = file.split('/');
    parts.removeFirst();
    parts.removeFirst();
    const QUrl lexical = QUrl::fromLocalFile(QDir::cleanPath(library.path() + '/' + parts.join('/')));
    if (!QFileInfo(lexical.toLocalFile()).exists() && !QFileInfo(lexical.toLocalFile()).isSymLink() &&
        library.isParentOf(lexical)) {
        return lexical;
    }
    return QUrl();
}

} // namespace

QPair<QString, int> ScriptManager::callerLocation(const QString& fallbackFileName) const {
    if (ScriptContext* context = _engine->currentContext()) {
        return {context->currentFileName(), context->currentLineNumber()};
    }
    return {fallbackFileName, -1};
}

bool ScriptManager::mayReachLocalFile(const QUrl& url, bool isStandardLibrary) const {
    if (!url.isLocalFile() || isStandardLibrary) {
        return true;
    }
    if (_currentEntityScriptURL.isEmpty()) {
        // Entity hosts run domain content: code with no entity behind it is trusted no further.
        return !isEntityHost();
    }
    return _currentEntityScriptURL.isLocalFile();
}

void ScriptManager::include(const QString& includeFile, const ScriptValue& callback) {
    if (isStopped()) {
        const auto where = callerLocation(_currentEntityScriptURL.toString());
        logScriptWarning(QStringLiteral("Script.include() while shutting down is ignored...  includeFile:") +
                             includeFile + "parent script:" + getFilename(),
                         where.first, where.second);
        return;
    }
    include(QStringList{includeFile}, callback);
}

void ScriptManager::include(const QStringList& includeFiles, const ScriptValue& callback) {
    if (!isCallOnScriptThread(_engine.get(), QStringLiteral("ScriptManager::include"))) {
        return;
    }
    if (isStopped()) {
        const auto where = callerLocation(getFilename());
        logScriptWarning(QStringLiteral("Script.include() while shutting down is ignored... includeFiles:") +
                             includeFiles.join(',') + "parent script:" + getFilename(),
                         where.first, where.second);
        return;
    }
    const QUrl library = PathUtils::defaultScriptsLocation();
    QList<QUrl> urls;
    for (const QString& file : includeFiles) {
        QUrl url;
        bool isStandardLibrary = false;
        if (file.startsWith(INCLUDE_TILDE_PREFIX)) {
            url = standardLibraryURL(file, library);
            if (url.isEmpty()) {
                const auto where = callerLocation(getFilename());
                logScriptWarning("Script.include() -- skipping" + file + "-- outside of standard libraries",
                                 where.first, where.second);
                continue;
            }
            isStandardLibrary = true;
        } else {
            url = resolvePath(file);
        }
        if (!mayReachLocalFile(url, isStandardLibrary)) {
            const auto where = callerLocation(_currentEntityScriptURL.toString());
            logScriptWarning("Script.include() ignoring file path" + url.toString() +
                                 "outside of original entity script" + _currentEntityScriptURL.toString(),
                             where.first, where.second);
            continue;
        }
        urls.append(url);
    }
    if (urls.isEmpty()) {
        return;
    }

    auto* loader = new BatchLoader(urls);
    const QUuid entityID = _currentEntityIdentifier;
    const QUrl entityScriptURL = _currentEntityScriptURL;
    connect(loader, &BatchLoader::finished, this,
            [this, urls, entityID, entityScriptURL, callback, loader](const QMap<QUrl, QString>& data,
                                                                      const QMap<QUrl, QString>& status) {
                includeFinished(urls, entityID, entityScriptURL, callback, data, status);
                loader->deleteLater();
            });
    connect(this, &QObject::destroyed, loader, &QObject::deleteLater);
    loader->start(maxRetries());

    if (!callback.isFunction() && !loader->isFinished()) {
        QEventLoop loop;
        connect(loader, &BatchLoader::finished, &loop, &QEventLoop::quit);
        // A batch that never completes must not hold the thread, and quit, for ever.
        auto leaveWhenStopping = [this, &loop] {
            if (_isStopping || _isFinished) {
                loop.exit(-1);
            }
        };
        connect(this, &ScriptManager::runningStateChanged, &loop, leaveWhenStopping);
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, leaveWhenStopping);
        poll.start(100);
        if (loop.exec() != 0 && !loader->isFinished()) {
            qCDebug(scriptengine) << "Script.include() left unfinished: the script is stopping";
            // Nothing arriving later runs in a stopping script.
            loader->disconnect(this);
            loader->deleteLater();
        }
    }
}

void ScriptManager::includeFinished(const QList<QUrl>& urls, const QUuid& entityID, const QUrl& entityScriptURL,
                                    const ScriptValue& callback, const QMap<QUrl, QString>& data,
                                    const QMap<QUrl, QString>& status) {
    const QString savedParentURL = _parentURL;
    for (const QUrl& url : urls) {
        const QString contents = data.value(url);
        if (contents.isNull()) {
            const auto where = callerLocation(url.toString());
            logScriptError("Error loading file (" + status.value(url) + "): " + url.toString(), where.first,
                           where.second);
            continue;
        }
        QMutexLocker lock(&_includeLock);
        if (!_includedURLs.contains(url)) {
            _includedURLs.insert(url);
            _parentURL = url.toString();
            runInEntityEnvironment(entityID, entityScriptURL, [&] {
                _engine->evaluate(contents, url.toString());
                if (_engine->hasUncaughtException()) {
                    std::shared_ptr<ScriptException> exception = _engine->cloneUncaughtException();
                    if (exception) {
                        exception->additionalInfo += QStringLiteral("; evaluateInClosure");
                    }
                    Q_EMIT unhandledException(exception);
                    _engine->clearExceptions();
                }
            });
        } else {
            const auto where = callerLocation(getFilename());
            logScriptPrinted("Script.include() skipping evaluation of previously included url:" + url.toString(),
                             where.first, where.second);
        }
    }
    _parentURL = savedParentURL;
    if (callback.isFunction()) {
        callInEntityEnvironment(entityID, entityScriptURL, callback, ScriptValue(), ScriptValueList());
    }
}

void ScriptManager::load(const QString& loadfile) {
    if (!isCallOnScriptThread(_engine.get(), QStringLiteral("ScriptManager::load"))) {
        return;
    }
    const auto where = callerLocation(getFilename());
    if (isStopped()) {
        logScriptWarning("Script.load() while shutting down is ignored... loadFile:" + loadfile +
                             "parent script:" + getFilename(),
                         where.first, where.second);
        return;
    }
    if (!_currentEntityIdentifier.isNull() || isEntityHost()) {
        // Entity hosts start no scripts of their own: a domain's content must not reach the registry.
        logScriptWarning("Script.load() from entity script is ignored...  loadFile:" + loadfile +
                             "parent script:" + getFilename() + "entity: " + _currentEntityIdentifier.toString(),
                         where.first, where.second);
        return;
    }
    const QUrl url = resolvePath(loadfile);
    if (_isReloading) {
        if (QSharedPointer<ScriptCache> cache = DependencyManager::get<ScriptCache>()) {
            cache->deleteScript(url);
        }
        Q_EMIT reloadScript(url.toString(), false);
    } else {
        Q_EMIT loadScript(url.toString(), false);
    }
}
