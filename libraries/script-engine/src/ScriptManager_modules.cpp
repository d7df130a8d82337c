// Modules: require, resolution, the per-engine module cache and module closures.

#include <QtCore/QDateTime>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <DependencyManager.h>
#include <PathUtils.h>
#include <SettingManager.h>

#include "BatchLoader.h"
#include "FrameFileNames.h"
#include "ScriptCache.h"
#include "ScriptContext.h"
#include "ScriptEngine.h"
#include "ScriptEngineLogging.h"
#include "ScriptManager.h"

namespace {

constexpr int MAX_MODULE_ID_LENGTH = 4096;
constexpr int MAX_DEBUG_VALUE_LENGTH = 80;
constexpr int READ_ONLY_UNDELETABLE = ScriptValue::ReadOnly | ScriptValue::Undeletable;
constexpr int HIDDEN = READ_ONLY_UNDELETABLE | ScriptValue::SkipInEnumeration;

QString shortened(const QString& text) {
    return text.size() > MAX_DEBUG_VALUE_LENGTH ? text.left(MAX_DEBUG_VALUE_LENGTH) + "..." : text;
}

// Read from the store, not through a handle: a handle made and dropped per call would write the
// setting back each time and take the key from any handle of it that lives on.
bool cachebustRequire() {
    return DependencyManager::isSet<Setting::Manager>() &&
           DependencyManager::get<Setting::Manager>()->value(QStringLiteral("cachebustScriptRequire"), false).toBool();
}

} // namespace

QString ScriptManager::_requireResolve(const QString& moduleId, const QString& relativeTo) {
    FrameFileNames frames(_engine.get());
    return resolveModule(moduleId, relativeTo, ScriptValue(), frames, nullptr);
}

QString ScriptManager::resolveModule(const QString& moduleId, const QString& relativeTo, const ScriptValue& loaded,
                                     FrameFileNames& frames, ScriptValue* module, ResolvedModuleId* remembered) {
    if (!isCallOnScriptThread(_engine.get(), QStringLiteral("ScriptManager::_requireResolve"))) {
        return QString();
    }
    auto fail = [&](const QString& detail) {
        _engine->raiseException(QStringLiteral("Cannot find module '%1' (%2)").arg(shortened(moduleId), detail),
                                QStringLiteral("require.resolve: "));
        return QString();
    };
    auto outsideOrigin = [&](const QString& url, const QUrl& canonical) {
        return fail(QStringLiteral("path '%1' outside of origin script '%2' '%3'")
                        .arg(url, _currentEntityScriptURL.toString(), canonical.toString()));
    };
    // Only ids resolved against the caller's own file depend on where the caller is.
    QString memoKey;
    const QString libraryFolder = PathUtils::defaultScriptsFolder();
    if (relativeTo.isEmpty() && loaded.isObject()) {
        if (moduleId.startsWith('.')) {
            relativeBase(frames, moduleId.contains('/'), &memoKey);
        }
        memoKey += '\n' + moduleId;
        const auto found = _resolvedModuleIds.constFind(memoKey);
        if (found != _resolvedModuleIds.constEnd() && found->library == libraryFolder) {
            ScriptValue cached = loaded.property(found->path);
            if (cached.isObject()) {
                if (!found->canonical.isEmpty() && !mayReachLocalFile(found->canonical, found->inLibrary)) {
                    return outsideOrigin(found->path, found->canonical);
                }
                if (module) {
                    *module = std::move(cached);
                }
                if (remembered) {
                    *remembered = *found;
                }
                return found->path;
            }
        }
    }
    const int idLength = QUrl(moduleId).toString().size();
    if (idLength < 1 || idLength > MAX_MODULE_ID_LENGTH) {
        _engine->raiseException(QStringLiteral("rejecting invalid module id size (%1 chars [1,%2])")
                                    .arg(idLength)
                                    .arg(MAX_MODULE_ID_LENGTH),
                                QStringLiteral("require.resolve: RangeError"));
        return QString();
    }

    static const QRegularExpression ANCHORED(QStringLiteral("^\\w+:|^/|^[.]{1,2}(/|$)"));
    // Already canonical: links in the library's own path are resolved.
    const QUrl library = PathUtils::defaultScriptsLocation();
    auto fetchedFile = [&](const QUrl& candidate) {
        if (!loaded.isObject()) {
            return QString();
        }
        const QString key = candidate.toString();
        const auto found = _fetchedModuleFiles.constFind(key);
        return found != _fetchedModuleFiles.constEnd() && loaded.property(key).isObject() ? *found : QString();
    };
    QUrl url;
    if (!relativeTo.isEmpty()) {
        url = resolvePathFrom(QUrl(relativeTo).resolved(QUrl(moduleId)).toString(), frames);
    } else if (ANCHORED.match(moduleId).hasMatch()) {
        url = resolvePathFrom(moduleId, frames);
    } else {
        url = library;
        url.setPath(QStringLiteral("%1/modules/%2.js").arg(library.path(), moduleId));
        if (fetchedFile(url).isNull() && !QFileInfo(url.toLocalFile()).isFile()) {
            const QUrl sibling = resolvePathFrom("./" + moduleId, frames);
            if (!moduleId.contains("./") && sibling.isLocalFile() && QFileInfo(sibling.toLocalFile()).isFile()) {
                return fail(QStringLiteral("relative module ids must be anchored; use './%1' instead").arg(moduleId));
            }
            return fail(QStringLiteral("system module not found"));
        }
    }
    if (url.isRelative()) {
        return fail(QStringLiteral("could not resolve module id"));
    }
    const QString resolved = url.toString();
    auto remember = [&](const QUrl& canonical, bool inLibrary) {
        if (!memoKey.isEmpty()) {
            ScriptValue cached = loaded.property(resolved);
            if (cached.isObject()) {
                _resolvedModuleIds.insert(memoKey, {resolved, canonical, inLibrary, libraryFolder});
            }
            if (module) {
                *module = std::move(cached);
            }
        }
        return resolved;
    };
    if (url.isLocalFile()) {
        const QString fetched = fetchedFile(url);
        const QFileInfo info(url.toLocalFile());
        QUrl canonical = url;
        if (!fetched.isNull()) {
            canonical.setPath(fetched);
        } else if (info.exists()) {
            canonical.setPath(info.canonicalFilePath());
        }
        const QString libraryPath = library.toLocalFile();
        // Links are resolved first, so a link inside the library to a file outside it is outside.
        const bool inLibrary = !libraryPath.isEmpty() && canonical.path().startsWith(libraryPath + '/');
        if (!mayReachLocalFile(canonical, inLibrary)) {
            return outsideOrigin(resolved, canonical);
        }
        if (!fetched.isNull()) {
            return remember(canonical, inLibrary);
        }
        if (!info.exists()) {
            return fail("path does not exist: " + url.toLocalFile());
        }
        if (!info.isFile()) {
            return fail("path is not a file: " + url.toLocalFile());
        }
        return remember(canonical, inLibrary);
    }
    return remember(QUrl(), false);
}

ScriptValue ScriptManager::require(const QString& moduleId) {
    qCDebug(scriptengine_module) << "ScriptManager::require(" << moduleId.left(MAX_DEBUG_VALUE_LENGTH) << ")";
    if (!isCallOnScriptThread(_engine.get(), QStringLiteral("ScriptManager::require"))) {
        return _engine->nullValue();
    }
    // The reads up to a cache hit then find the engine already entered.
    auto hold = _engine->hold();
    ScriptValue jsRequire =
        _engine->globalObject().property(QStringLiteral("Script")).property(QStringLiteral("require"));
    ScriptValue cache = jsRequire.property(QStringLiteral("cache"));
    FrameFileNames frames(_engine.get());
    const ScriptValue parent = currentModule(frames, cache);

    const bool cachebust = cachebustRequire();
    ScriptValue module;
    ResolvedModuleId remembered;
    const QString modulePath =
        resolveModule(moduleId, QString(), cachebust ? ScriptValue() : cache, frames, &module, &remembered);
    if (modulePath.isNull() || _engine->hasUncaughtException()) {
        return _engine->nullValue();
    }
    // An id is remembered only once its module was required from the cache, which cleared its
    // staging; a reset stages modules and forgets every id together. So a remembered id has none.
    ScriptValue cacheMeta;
    ScriptValue staging;
    if (remembered.path.isEmpty()) {
        if (!module.isValid()) {
            module = cache.property(modulePath);
        }
        cacheMeta = jsRequire.data();
        staging = cacheMeta.isObject() ? cacheMeta.property(modulePath) : ScriptValue();
    }
    const bool invalidate = cachebust || (!module.isObject() && staging.toBool());
    // Once cleared, the staging stays cleared: nothing to write again.
    if (staging.isValid() && !staging.isUndefined()) {
        cacheMeta.setProperty(modulePath, ScriptValue());
    }
    // Any cached entry counts, whatever its exports are: a module exporting 42 runs once too.
    if (!invalidate && module.isObject()) {
        qCDebug(scriptengine_module).noquote()
            << QStringLiteral("require - using cached module for '%1' (loaded: %2)")
                   .arg(moduleId, module.property(QStringLiteral("loaded")).toString());
        registerModuleWithParent(module, parent);
        const QString* caller = frames.at(0);
        // The engine may answer the next same require itself while nothing read here changes: it
        // checks the cache and the caller's frames, and asks the rest of us.
        if (!remembered.path.isEmpty() && !parent.isValid() && caller && !QUrl(*caller).isRelative()) {
            _engine->rememberWarmRequire(*caller, moduleId, modulePath, jsRequire, cache, module, [this, remembered] {
                return !cachebustRequire() && PathUtils::defaultScriptsFolder() == remembered.library &&
                       (remembered.canonical.isEmpty() ||
                        mayReachLocalFile(remembered.canonical, remembered.inLibrary));
            });
        }
        return module.property(QStringLiteral("exports"));
    }
    // Not over the fetch: its event loop must not keep the engine's lock from other threads.
    hold.reset();

    module = createModuleObject(modulePath, parent);
    registerModuleWithParent(module, parent);
    // Cached before it runs, so that modules requiring each other find its partial exports.
    cache.setProperty(modulePath, module);

    const QVariantMap request = fetchModuleSource(modulePath, invalidate);
    if (!request.value(QStringLiteral("success")).toBool()) {
        const QString error =
            QStringLiteral("error retrieving script (%1)").arg(request.value(QStringLiteral("status")).toString());
        cache.setProperty(modulePath, _engine->nullValue());
        _engine->raiseException(_engine->newValue(error), QStringLiteral("module error"));
        return _engine->nullValue();
    }
    if (const QUrl fetchedUrl(modulePath); fetchedUrl.isLocalFile()) {
        const QString canonical = QFileInfo(fetchedUrl.toLocalFile()).canonicalFilePath();
        if (!canonical.isEmpty()) {
            _fetchedModuleFiles.insert(modulePath, canonical);
        }
    }
    const bool isJSON = QUrl(modulePath).fileName().endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
    module.setProperty(
        QStringLiteral("content-type"),
        _engine->newValue(isJSON ? QStringLiteral("application/json") : QStringLiteral("application/javascript")));
    bool threw = false;
    const ScriptValue result = instantiateModule(module, request.value(QStringLiteral("contents")).toString(), &threw);
    if (threw || (result.isError() && !result.strictlyEquals(module.property(QStringLiteral("exports"))))) {
        qCWarning(scriptengine_module) << "-- result.isError --" << result.toString();
        cache.setProperty(modulePath, _engine->nullValue());
        _engine->raiseException(result, QStringLiteral("module error"));
        return _engine->nullValue();
    }
    module.setProperty(QStringLiteral("loaded"), _engine->newValue(true), READ_ONLY_UNDELETABLE);
    cache.setProperty(modulePath, module);
    return module.property(QStringLiteral("exports"));
}

QVariantMap ScriptManager::fetchModuleSource(const QString& modulePath, bool forceDownload) {
    const QUrl url(modulePath);
    qCDebug(scriptengine_module) << "require.fetchModuleSource: " << url.fileName() << QThread::currentThread();
    if (forceDownload) {
        qCDebug(scriptengine_module) << "require.requestScript -- clearing cache for" << modulePath;
        if (QSharedPointer<ScriptCache> cache = DependencyManager::get<ScriptCache>()) {
            cache->deleteScript(url);
        }
    }
    QVariantMap request;
    auto* loader = new BatchLoader({url});
    connect(
        loader, &BatchLoader::finished, this,
        [this, &request, url, modulePath](const QMap<QUrl, QString>& data, const QMap<QUrl, QString>& status) {
            if (_isStopping) {
                request = {{QStringLiteral("status"), QStringLiteral("Stopped")}, {QStringLiteral("success"), false}};
                return;
            }
            const QString text = status.value(url);
            request = {{QStringLiteral("url"), modulePath},
                       {QStringLiteral("status"), text},
                       {QStringLiteral("success"), text == QLatin1String("Success") ||
                                                       text == QLatin1String("Inline") ||
                                                       text == QLatin1String("Cached")},
                       {QStringLiteral("contents"), data.value(url)}};
        });
    connect(this, &QObject::destroyed, loader, &QObject::deleteLater);
    loader->start(1);
    if (!loader->isFinished()) {
        QEventLoop loop;
        QTimer timer;
        connect(loader, &BatchLoader::finished, &loop, [&] {
            timer.stop();
            loop.quit();
        });
        auto leaveWhenStopping = [this, &loop] {
            if (_isStopping || _isFinished) {
                loop.exit(-1);
            }
        };
        connect(&timer, &QTimer::timeout, &loop, leaveWhenStopping);
        connect(this, &ScriptManager::runningStateChanged, &loop, leaveWhenStopping);
        timer.start(500);
        loop.exec();
    }
    // The handler writes into this frame's record: it must never run after we return.
    loader->disconnect(this);
    loader->deleteLater();
    if (request.isEmpty()) {
        request = {{QStringLiteral("status"), QStringLiteral("Stopped")}, {QStringLiteral("success"), false}};
    }
    return request;
}

ScriptValue ScriptManager::createModuleObject(const QString& modulePath, const ScriptValue& parent) {
    ScriptValue closure = _engine->newObject();
    ScriptValue exports = _engine->newObject();
    ScriptValue module = _engine->newObject();
    closure.setProperty(QStringLiteral("module"), module, READ_ONLY_UNDELETABLE);
    closure.setProperty(QStringLiteral("exports"), exports);
    module.setProperty(QStringLiteral("__closure__"), closure, HIDDEN);
    module.setProperty(QStringLiteral("id"), _engine->newValue(modulePath), READ_ONLY_UNDELETABLE);
    module.setProperty(QStringLiteral("filename"), _engine->newValue(modulePath), READ_ONLY_UNDELETABLE);
    module.setProperty(QStringLiteral("exports"), exports);
    module.setProperty(QStringLiteral("loaded"), _engine->newValue(false), READ_ONLY_UNDELETABLE);
    module.setProperty(QStringLiteral("parent"), parent, READ_ONLY_UNDELETABLE);
    module.setProperty(QStringLiteral("children"), _engine->newArray(), READ_ONLY_UNDELETABLE);
    const ScriptValue boundRequire = _engine->evaluate(
        QStringLiteral("(function(id) { return Script.require(Script.require.resolve(id, this.filename)); })"),
        QStringLiteral("(boundRequire)"));
    module.setProperty(QStringLiteral("require"), boundRequire, READ_ONLY_UNDELETABLE);
    return module;
}

bool ScriptManager::registerModuleWithParent(const ScriptValue& module, const ScriptValue& parent) {
    ScriptValue children = parent.property(QStringLiteral("children"));
    if (!children.isArray()) {
        if (parent.isValid() && parent.isObject()) {
            qCDebug(scriptengine_module) << "registerModuleWithParent -- unrecognized parent" << parent.toVariant();
        }
        return false;
    }
    const ScriptValue key = module.property(QStringLiteral("id"));
    const qint32 length = children.property(QStringLiteral("length")).toInt32();
    qint32 index = 0;
    for (; index < length; ++index) {
        if (children.property(static_cast<quint32>(index)).property(QStringLiteral("id")).strictlyEquals(key)) {
            qCDebug(scriptengine_module) << key.toString() << " updating parent.children[" << index << "] = module";
            break;
        }
    }
    if (index == length) {
        qCDebug(scriptengine_module) << key.toString() << " appending parent.children[" << length << "] = module";
    }
    children.setProperty(static_cast<quint32>(index), module);
    return true;
}

ScriptValue ScriptManager::instantiateModule(const ScriptValue& module, const QString& sourceCode, bool* threw) {
    const QString modulePath = module.property(QStringLiteral("filename")).toString();
    ScriptValue closure = module.property(QStringLiteral("__closure__"));
    qCDebug(scriptengine_module).noquote() << QStringLiteral("require.instantiateModule: %1 / %2 bytes")
                                                  .arg(QUrl(modulePath).fileName())
                                                  .arg(sourceCode.size());
    ScriptProgramPointer program;
    if (module.property(QStringLiteral("content-type")).toString() == QLatin1String("application/json")) {
        qCDebug(scriptengine_module) << "... parsing as JSON";
        closure.setProperty(QStringLiteral("__json"), _engine->newValue(sourceCode));
        program = _engine->newProgram(QStringLiteral("module.exports = JSON.parse(__json)"), modulePath);
    } else {
        closure.setProperty(QStringLiteral("require"), module.property(QStringLiteral("require")));
        closure.setProperty(QStringLiteral("__filename"), _engine->newValue(modulePath), HIDDEN);
        QString dirname = modulePath;
        dirname.remove(QRegularExpression(QStringLiteral("/[^/]*$")));
        closure.setProperty(QStringLiteral("__dirname"), _engine->newValue(dirname), HIDDEN);
        program = _engine->newProgram(sourceCode, modulePath);
    }
    ScriptValue result = _engine->evaluateInClosure(closure, program);
    // A module whose code throws must fail its require (and be tried again by the next one), not
    // look loaded with whatever it exported before the throw.
    const ScriptValue thrown = _engine->takeClosureException();
    if (thrown.isValid()) {
        result = thrown.isError() ? thrown : _engine->makeError(thrown);
        if (threw) {
            *threw = true;
        }
    }
    return result;
}

ScriptValue ScriptManager::currentModule() {
    if (!isCallOnScriptThread(_engine.get(), QStringLiteral("ScriptManager::currentModule"))) {
        return _engine->nullValue();
    }
    FrameFileNames frames(_engine.get());
    return currentModule(frames, _engine->globalObject()
                                     .property(QStringLiteral("Script"))
                                     .property(QStringLiteral("require"))
                                     .property(QStringLiteral("cache")));
}

ScriptValue ScriptManager::currentModule(FrameFileNames& frames, const ScriptValue& cache) {
    QString previous;
    for (int index = 0; const QString* name = frames.at(index); ++index) {
        // Frames of one file share its entry.
        if (index > 0 && previous == *name) {
            continue;
        }
        previous = *name;
        const ScriptValue candidate = cache.property(previous);
        if (candidate.isObject()) {
            return candidate;
        }
    }
    return ScriptValue();
}

void ScriptManager::resetModuleCache(bool deleteScriptCache) {
    if (QThread::currentThread() != thread()) {
        executeOnScriptThread([this, deleteScriptCache] { resetModuleCache(deleteScriptCache); }, Qt::QueuedConnection);
        return;
    }
    ScriptValue jsRequire =
        _engine->globalObject().property(QStringLiteral("Script")).property(QStringLiteral("require"));
    ScriptValue cache = jsRequire.property(QStringLiteral("cache"));
    ScriptValue cacheMeta = jsRequire.data();
    if (!cacheMeta.isObject()) {
        cacheMeta = _engine->newObject();
        cacheMeta.setProperty(QStringLiteral("id"), _engine->newValue(QStringLiteral("Script.require.cacheMeta")));
        cacheMeta.setProperty(QStringLiteral("type"), _engine->newValue(QStringLiteral("cacheMeta")));
        jsRequire.setData(cacheMeta);
    }
    if (deleteScriptCache && cache.isObject()) {
        for (const QString& name : cache.getPropertyNames()) {
            if (name == QLatin1String("__created__")) {
                continue;
            }
            qCDebug(scriptengine) << "resetModuleCache(true) -- staging " << name << " for cache reset at next require";
            cacheMeta.setProperty(name, _engine->newValue(true));
        }
    }
    _fetchedModuleFiles.clear();
    _resolvedModuleIds.clear();
    _engine->forgetWarmRequires();
    cache = _engine->newObject();
    cache.setProperty(QStringLiteral("__created__"),
                      _engine->newValue(static_cast<double>(QDateTime::currentMSecsSinceEpoch())),
                      ScriptValue::SkipInEnumeration);
    jsRequire.setProperty(QStringLiteral("cache"), cache, READ_ONLY_UNDELETABLE);
}
