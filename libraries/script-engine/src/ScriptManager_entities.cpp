// Entity scripts: loading, the allow-list, construction, method calls, event handlers, unloading.

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QFuture>
#include <QtCore/QFutureInterface>
#include <QtCore/QMetaEnum>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>

#include <AddressManager.h>
#include <DependencyManager.h>
#include <ProfileRange.h>
#include <RegisteredMetaTypes.h>
#include <SettingHandle.h>
#include <TraceCategories.h>

#include "PointerEvent.h"
#include "ScriptCache.h"
#include "ScriptEngine.h"
#include "ScriptEngineLogging.h"
#include "ScriptEngines.h"
#include "ScriptException.h"
#include "ScriptManager.h"
#include "ScriptPermissions.h"
#include "ScriptProgram.h"
#include "ScriptValueUtils.h"

namespace {

const QString ALLOWLIST_TAG = QStringLiteral("[ALLOWLIST ENTITY SCRIPTS]");

std::function<QUrl()>& domainURLGetter() {
    static std::function<QUrl()> getter = [] {
        QSharedPointer<AddressManager> addresses = DependencyManager::get<AddressManager>();
        return addresses ? addresses->getDomainURL() : QUrl();
    };
    return getter;
}

qint64 fileTime(const QString& urlText) {
    return QFileInfo(QUrl(urlText).toLocalFile()).lastModified().toMSecsSinceEpoch();
}

} // namespace

void ScriptManager::setDomainURLGetter(std::function<QUrl()> getter) {
    domainURLGetter() = std::move(getter);
}

bool ScriptManager::requeued(std::function<void(ScriptManager*)> call, Qt::ConnectionType type) {
    if (QThread::currentThread() == thread()) {
        return false;
    }
    ScriptManagerPointer self;
    try {
        self = shared_from_this();
    } catch (const std::bad_weak_ptr&) {
        // Being destroyed: the call is dropped.
        return true;
    }
    QMetaObject::invokeMethod(
        this, [self, call] { call(self.get()); }, type);
    return true;
}

// ---- records

bool ScriptManager::hasEntityScriptDetails(const QUuid& entityID) {
    QReadLocker lock(&_entityScriptsLock);
    return _entityScripts.contains(entityID);
}

void ScriptManager::setEntityScriptDetails(const QUuid& entityID, const EntityScriptDetails& details) {
    {
        QWriteLocker lock(&_entityScriptsLock);
        _entityScripts[entityID] = details;
    }
    Q_EMIT entityScriptDetailsUpdated();
}

bool ScriptManager::isEntityScriptRunning(const QUuid& entityID) {
    QReadLocker lock(&_entityScriptsLock);
    auto found = _entityScripts.constFind(entityID);
    return found != _entityScripts.constEnd() && found->status == EntityScriptStatus::RUNNING;
}

QList<QUuid> ScriptManager::getEntityIDsWithScripts() {
    QReadLocker lock(&_entityScriptsLock);
    return _entityScripts.keys();
}

QVariant ScriptManager::getEntityScriptDetails(const QUuid& entityID) {
    if (entityID.isNull()) {
        return QVariantMap{
            {QStringLiteral("isError"), true},
            {QStringLiteral("errorInfo"), QStringLiteral("Error: getEntityScriptDetails -- invalid entityID")}};
    }
    EntityScriptDetails details;
    {
        QReadLocker lock(&_entityScriptsLock);
        auto found = _entityScripts.constFind(entityID);
        if (found == _entityScripts.constEnd()) {
            return QVariantMap{{QStringLiteral("isError"), true},
                               {QStringLiteral("errorInfo"), QStringLiteral("Entity script details unavailable")},
                               {QStringLiteral("entityID"), entityID.toString()}};
        }
        // Only the plain fields: the script object belongs to the script thread.
        details.status = found->status;
        details.errorInfo = found->errorInfo;
    }
    const char* key = QMetaEnum::fromType<EntityScriptStatus>().valueToKey(details.status);
    return QVariantMap{{QStringLiteral("isRunning"), isEntityScriptRunning(entityID)},
                       {QStringLiteral("status"), QString(key).toLower()},
                       {QStringLiteral("errorInfo"), details.errorInfo},
                       {QStringLiteral("entityID"), entityID.toString()}};
}

QFuture<QVariant> ScriptManager::getEntityScriptDetailsAsync(const QUuid& entityID) {
    QFutureInterface<QVariant> promise;
    promise.reportStarted();
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool) {
        promise.reportCanceled();
        promise.reportFinished();
        return promise.future();
    }
    // A weak reference: a manager destroyed before the pool gets to it cancels the query.
    std::weak_ptr<ScriptManager> weakSelf = weak_from_this();
    pool->start([promise, weakSelf, entityID]() mutable {
        if (ScriptManagerPointer self = weakSelf.lock()) {
            const QVariant details = self->getEntityScriptDetails(entityID);
            promise.reportResult(details);
        } else {
            promise.reportCanceled();
        }
        promise.reportFinished();
    });
    return promise.future();
}

// ---- loading

void ScriptManager::loadEntityScript(const QUuid& entityID, const QString& entityScript, bool forceRedownload) {
    if (requeued([=](ScriptManager* self) { self->loadEntityScript(entityID, entityScript, forceRedownload); })) {
        return;
    }
    ProfileRange range(traceScript(), QStringLiteral("ScriptManager::loadEntityScript"), 0xff0000ff);
    QSharedPointer<ScriptEngines> registry = _scriptEngines.toStrongRef();
    if (_isStopping || !registry || registry->isStopped()) {
        qCDebug(scriptengine).noquote() << "loadEntityScript.start " + entityID.toString() +
                                               " but isStopping==" + (_isStopping ? "true" : "false") +
                                               " || engines->isStopped==" +
                                               (!registry || registry->isStopped() ? "true" : "false");
        return;
    }
    if (!hasEntityScriptDetails(entityID)) {
        EntityScriptDetails pending;
        pending.errorInfo = QStringLiteral("...pending...");
        setEntityScriptDetails(entityID, pending);
    }
    EntityScriptDetails loading;
    loading.status = EntityScriptStatus::LOADING;
    loading.scriptText = entityScript;
    loading.entityScriptURL = _currentEntityScriptURL;
    setEntityScriptDetails(entityID, loading);

    QSharedPointer<ScriptCache> cache = DependencyManager::get<ScriptCache>();
    if (!cache) {
        entityScriptContentAvailable(entityID, entityScript, QString(), true, false, QStringLiteral("Unavailable"));
        return;
    }
    std::weak_ptr<ScriptManager> weak = weak_from_this();
    cache->getScriptContents(
        entityScript,
        [weak, entityID](const QString& scriptOrURL, const QString& contents, bool isURL, bool success,
                         const QString& status) {
            ScriptManagerPointer self = weak.lock();
            if (!self) {
                qCWarning(scriptengine)
                    << "loadEntityScript.contentAvailable -- ScriptManager was deleted during getScriptContents!!";
                return;
            }
            if (self->_isStopping) {
                return;
            }
            ScriptManager* manager = self.get();
            const PendingEntityContent content{entityID, scriptOrURL, contents, isURL, success, status};
            self->executeOnScriptThread(
                [manager, content] {
                    if (manager->_isStopping || !manager->hasEntityScriptDetails(content.entityID)) {
                        return;
                    }
                    manager->_contentAvailableQueue[content.entityID] = content;
                },
                Qt::QueuedConnection);
        },
        forceRedownload, 5);
}

void ScriptManager::processPendingEntityContent() {
    if (_contentAvailableQueue.isEmpty() || _isFinished || _isStopping) {
        return;
    }
    QMap<QUuid, PendingEntityContent> pending;
    pending.swap(_contentAvailableQueue);
    for (const PendingEntityContent& content : pending) {
        entityScriptContentAvailable(content.entityID, content.scriptOrURL, content.contents, content.isURL,
                                     content.success, content.status);
    }
}

void ScriptManager::entityScriptContentAvailable(const QUuid& entityID, const QString& scriptOrURL,
                                                 const QString& contents, bool isURL, bool success,
                                                 const QString& status) {
    if (requeued([=](ScriptManager* self) {
            self->entityScriptContentAvailable(entityID, scriptOrURL, contents, isURL, success, status);
        })) {
        return;
    }
    const bool isFileURL = isURL && scriptOrURL.startsWith(QLatin1String("file://"));
    const QString fileName = isURL ? scriptOrURL : QStringLiteral("about:EmbeddedEntityScript");
    EntityScriptDetails details;
    details.scriptText = scriptOrURL;

    if (!success) {
        details.errorInfo = "Failed to load script (" + status + ")";
        details.status = EntityScriptStatus::ERROR_LOADING_SCRIPT;
        setEntityScriptDetails(entityID, details);
        return;
    }
    ScriptProgramPointer program = _engine->newProgram(contents, fileName);
    if (!program) {
        details.errorInfo = QStringLiteral("Bad program (isNull)");
        details.status = EntityScriptStatus::ERROR_RUNNING_SCRIPT;
        setEntityScriptDetails(entityID, details);
        auto exception = std::make_shared<ScriptEngineException>(
            QStringLiteral("Program is Null"), QStringLiteral("Bad program in entityScriptContentAvailable"), 0, 0);
        Q_EMIT unhandledException(exception);
        return;
    }
    ScriptSyntaxCheckResultPointer syntax = program->checkSyntax();
    if (!syntax || syntax->state() != 2) {
        details.errorInfo = QStringLiteral("Bad syntax (%1)").arg(syntax ? syntax->errorMessage() : QString());
        details.status = EntityScriptStatus::ERROR_RUNNING_SCRIPT;
        setEntityScriptDetails(entityID, details);
        return;
    }
    if (isURL) {
        _parentURL = scriptOrURL;
    }
    if (!entityScriptAllowed(entityID, scriptOrURL, isURL)) {
        ScriptValue error = _engine->makeError(_engine->newValue(QStringLiteral("UNSAFE_ENTITY_SCRIPTS == 0")),
                                               QStringLiteral("Error"));
        const bool extended =
            Setting::Handle<bool>(QStringLiteral("com.corvalen.experimental.enableExtendedJSExceptions"), false).get();
        details.errorInfo = formatException(error, extended);
        details.status = EntityScriptStatus::ERROR_RUNNING_SCRIPT;
        setEntityScriptDetails(entityID, details);
        auto exception = std::make_shared<ScriptRuntimeException>();
        exception->errorMessage = error.property(QStringLiteral("stack")).toString();
        exception->thrownValue = error;
        Q_EMIT unhandledException(exception);
        return;
    }
    details.lastModified = isFileURL ? fileTime(scriptOrURL) : 0;
    details.entityScriptURL = !_currentEntityScriptURL.isEmpty() ? _currentEntityScriptURL : QUrl(scriptOrURL);

    ScriptValue scriptObject;
    QString failure;
    runInEntityEnvironment(entityID, details.entityScriptURL, [&] {
        const ScriptValue constructor = _engine->evaluate(contents, fileName);
        if (!_engine->hasUncaughtException()) {
            // Constructed in script code so that what a throwing constructor threw is kept.
            const ScriptValue construct =
                _engine->evaluate(QStringLiteral("(function (C) { try { return { object: new C() }; }"
                                                 " catch (e) { return { threw: true, error: e }; } })"),
                                  QStringLiteral("about:EntityScriptConstructor"));
            const ScriptValue outcome = construct.call(ScriptValue(), {constructor});
            if (outcome.property(QStringLiteral("threw")).toBool()) {
                const ScriptValue thrown = outcome.property(QStringLiteral("error"));
                failure = thrown.isObject() ? formatException(thrown, false) : thrown.toString();
            } else {
                scriptObject = outcome.property(QStringLiteral("object"));
            }
        }
        if (_engine->hasUncaughtException()) {
            // A script that throws is an error of the entity's script, not a running script
            // without an object.
            std::shared_ptr<ScriptException> exception = _engine->cloneUncaughtException();
            ScriptValue thrown;
            if (auto runtime = std::dynamic_pointer_cast<ScriptRuntimeException>(exception)) {
                thrown = runtime->thrownValue;
            }
            failure = thrown.isObject() ? formatException(thrown, false)
                                        : (exception ? exception->errorMessage : QStringLiteral("Uncaught exception"));
            _engine->clearExceptions();
        } else if (failure.isEmpty() && (!scriptObject.isObject() || scriptObject.isError())) {
            failure = scriptObject.isError() ? formatException(scriptObject, false)
                                             : QStringLiteral("Entity script did not construct an object");
        }
    });
    if (!failure.isEmpty()) {
        EntityScriptDetails failed;
        failed.scriptText = scriptOrURL;
        failed.errorInfo = failure;
        failed.status = EntityScriptStatus::ERROR_RUNNING_SCRIPT;
        setEntityScriptDetails(entityID, failed);
        if (isURL) {
            _parentURL.clear();
        }
        return;
    }
    details.status = EntityScriptStatus::RUNNING;
    details.scriptObject = scriptObject;
    setEntityScriptDetails(entityID, details);
    if (isURL) {
        _parentURL.clear();
    }
    callEntityScriptMethod(entityID, QStringLiteral("preload"), QStringList(), QUuid());
    Q_EMIT entityScriptPreloadFinished(entityID);
}

bool ScriptManager::entityScriptAllowed(const QUuid& entityID, const QString& scriptOrURL, bool isURL) {
    const QUrl domainURL = domainURLGetter()();
    if (isURL && QUrl(scriptOrURL).isLocalFile() && _context == ENTITY_CLIENT_CONTEXT && !domainURL.isLocalFile()) {
        // A domain's entities must not reach into the visitor's disk: local scripts are for domains
        // loaded from local files.
        qCDebug(scriptengine).noquote() << ALLOWLIST_TAG << "local entity script outside a local domain refused"
                                        << scriptOrURL;
        return false;
    }
    QStringList prefixes{QStringLiteral("file:///"), QStringLiteral("atp:"), QStringLiteral("cache:")};
    const QString extra = qEnvironmentVariable("EXTRA_ALLOWLIST").trimmed();
    static const QRegularExpression COMMA(QStringLiteral("\\s*,\\s*"));
    prefixes += extra.split(COMMA, Qt::SkipEmptyParts);
    const bool allowlistEnabled = Setting::Handle<bool>(QStringLiteral("private/allowlistEnabled"), false).get();
    const QString settingsPrefixes =
        Setting::Handle<QVariant>(QStringLiteral("private/settingsSafeURLS"), QVariant()).get().toString().trimmed();
    static const QRegularExpression SEPARATORS(QStringLiteral("\\s*[,\\r\\n]+\\s*"));
    prefixes += settingsPrefixes.split(SEPARATORS, Qt::SkipEmptyParts);

    bool passed = !allowlistEnabled;
    // A whole domain is allowed by an entry naming its host exactly: a look-alike host that merely
    // begins with the entry is a different domain.
    const QString domainHost = domainURL.host(QUrl::FullyDecoded);
    if (!domainHost.isEmpty()) {
        for (const QString& prefix : prefixes) {
            const QUrl entry(prefix);
            const bool namesDomain =
                prefix == domainHost ||
                (entry.scheme() == QLatin1String("zorb") && entry.host(QUrl::FullyDecoded) == domainHost &&
                 (entry.path().isEmpty() || entry.path() == QLatin1String("/")));
            if (namesDomain) {
                qCDebug(scriptengine).noquote()
                    << ALLOWLIST_TAG
                    << "Allowlist Bypassed, entire domain is allowlisted. Current Domain Host: " << domainHost
                    << "Current Domain: " << domainHost;
                passed = true;
            }
        }
    }
    if (getContext() == QLatin1String("entity_server")) {
        passed = true;
    } else if (!passed && isURL) {
        // Embedded text is never tested against URL prefixes: text that starts like a URL is valid code.
        const QUrl url(scriptOrURL);
        for (const QString& prefix : prefixes) {
            const bool matches = ScriptPermissions::urlMatchesPrefix(url, prefix);
            qCDebug(scriptengine).noquote() << ALLOWLIST_TAG << "Script URL: " << scriptOrURL << "TESTING AGAINST"
                                            << prefix << "RESULTS IN" << (matches ? "true" : "false");
            if (matches) {
                qCDebug(scriptengine).noquote() << ALLOWLIST_TAG << "Script approved.";
                passed = true;
                break;
            }
        }
    }
    if (!passed) {
        qCDebug(scriptengine).noquote() << ALLOWLIST_TAG << "(disabled entity script)" << entityID.toString()
                                        << scriptOrURL;
    }
    return passed;
}

void ScriptManager::reloadIfScriptFileChanged(const QUuid& entityID) {
    if (_reloadCheckInProgress || !hasEntityScriptDetails(entityID)) {
        return;
    }
    _reloadCheckInProgress = true;
    EntityScriptDetails details;
    {
        QWriteLocker lock(&_entityScriptsLock);
        details = _entityScripts.value(entityID);
    }
    if (details.lastModified > 0) {
        const QString path = QUrl(details.scriptText).toLocalFile();
        if (details.lastModified < fileTime(details.scriptText)) {
            logScriptInfo("Reloading modified script " + details.scriptText, path, -1);
            loadEntityScript(entityID, details.scriptText, true);
        }
    }
    _reloadCheckInProgress = false;
}

// ---- calls

bool ScriptManager::runningEntityScript(const QUuid& entityID, EntityScriptDetails& details) {
    QReadLocker lock(&_entityScriptsLock);
    auto found = _entityScripts.constFind(entityID);
    if (found == _entityScripts.constEnd() || found->status != EntityScriptStatus::RUNNING) {
        return false;
    }
    details = *found;
    return true;
}

void ScriptManager::callEntityScriptMethod(const QUuid& entityID, const QString& methodName, const QStringList& params,
                                           const QUuid& remoteCallerID) {
    if (requeued(
            [=](ScriptManager* self) { self->callEntityScriptMethod(entityID, methodName, params, remoteCallerID); })) {
        return;
    }
    if (methodName != QLatin1String("unload")) {
        reloadIfScriptFileChanged(entityID);
    }
    EntityScriptDetails details;
    if (!runningEntityScript(entityID, details)) {
        return;
    }
    const ScriptValue object = details.scriptObject;
    if (!remoteCallerID.isNull()) {
        const ScriptValue callable = object.property(QStringLiteral("remotelyCallable"));
        bool allowed = false;
        if (callable.isArray()) {
            const qint32 length = callable.property(QStringLiteral("length")).toInt32();
            for (qint32 i = 0; i < length && !allowed; ++i) {
                allowed = callable.property(static_cast<quint32>(i)).toString() == methodName;
            }
        }
        if (!allowed) {
            qCDebug(scriptengine).noquote() << "Method [" + methodName + "] not remotely callable.";
            return;
        }
    }
    const ScriptValue method = object.property(methodName);
    if (!method.isFunction()) {
        return;
    }
    ScriptValue list = _engine->newArray();
    for (int i = 0; i < params.size(); ++i) {
        list.setProperty(static_cast<quint32>(i), _engine->newValue(params[i]));
    }
    const ScriptValueList args{quuidToScriptValue(_engine.get(), entityID), list};
    ScriptValue script = _engine->globalObject().property(QStringLiteral("Script"));
    const ScriptValue previousCaller = script.property(QStringLiteral("remoteCallerID"));
    script.setProperty(QStringLiteral("remoteCallerID"), _engine->newValue(remoteCallerID.toString()));
    callInEntityEnvironment(entityID, details.entityScriptURL, method, object, args);
    script.setProperty(QStringLiteral("remoteCallerID"), previousCaller);
}

void ScriptManager::callEntityEventMethod(const QUuid& entityID, const QString& methodName,
                                          const std::function<ScriptValueList()>& arguments) {
    reloadIfScriptFileChanged(entityID);
    EntityScriptDetails details;
    if (!runningEntityScript(entityID, details)) {
        return;
    }
    const ScriptValue method = details.scriptObject.property(methodName);
    if (method.isFunction()) {
        callInEntityEnvironment(entityID, details.entityScriptURL, method, details.scriptObject, arguments());
    }
}

void ScriptManager::callEntityScriptMethod(const QUuid& entityID, const QString& methodName,
                                           const PointerEvent& event) {
    if (requeued([=](ScriptManager* self) { self->callEntityScriptMethod(entityID, methodName, event); })) {
        return;
    }
    callEntityEventMethod(entityID, methodName, [&] {
        return ScriptValueList{quuidToScriptValue(_engine.get(), entityID),
                               PointerEvent::toScriptValue(_engine.get(), event)};
    });
}

void ScriptManager::callEntityScriptMethod(const QUuid& entityID, const QString& methodName, const QUuid& otherID,
                                           const Collision& collision) {
    if (requeued(
            [=](ScriptManager* self) { self->callEntityScriptMethod(entityID, methodName, otherID, collision); })) {
        return;
    }
    callEntityEventMethod(entityID, methodName, [&] {
        return ScriptValueList{quuidToScriptValue(_engine.get(), entityID), quuidToScriptValue(_engine.get(), otherID),
                               collisionToScriptValue(_engine.get(), collision)};
    });
}

// ---- event handlers

void ScriptManager::addEventHandler(const QUuid& entityID, const QString& eventName, const ScriptValue& handler) {
    if (requeued([=](ScriptManager* self) { self->addEventHandler(entityID, eventName, handler); })) {
        return;
    }
    if (_registeredHandlers.isEmpty()) {
        Q_EMIT attachDefaultEventHandlers();
    }
    _registeredHandlers[entityID][eventName].append(
        BoundCallback{handler, _currentEntityIdentifier, _currentEntityScriptURL});
}

void ScriptManager::removeEventHandler(const QUuid& entityID, const QString& eventName, const ScriptValue& handler) {
    if (requeued([=](ScriptManager* self) { self->removeEventHandler(entityID, eventName, handler); })) {
        return;
    }
    auto entity = _registeredHandlers.find(entityID);
    if (entity == _registeredHandlers.end()) {
        return;
    }
    QList<BoundCallback>& list = (*entity)[eventName];
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].function.equals(handler)) {
            list.removeAt(i);
            return;
        }
    }
}

void ScriptManager::removeEventHandlersOfEntity(const QUuid& entityID) {
    if (QThread::currentThread() != thread()) {
        return;
    }
    _registeredHandlers.remove(entityID);
}

void ScriptManager::forwardHandlerCall(const QUuid& entityID, const QString& eventName, const ScriptValueList& args) {
    if (QThread::currentThread() != thread()) {
        qCDebug(scriptengine) << "*** ERROR *** ScriptManager::forwardHandlerCall() called on wrong thread ["
                              << QThread::currentThread() << "], invoking on correct thread [" << thread() << "]";
        requeued([=](ScriptManager* self) { self->forwardHandlerCall(entityID, eventName, args); });
        return;
    }
    auto entity = _registeredHandlers.constFind(entityID);
    if (entity == _registeredHandlers.constEnd() || !entity->contains(eventName)) {
        return;
    }
    const QList<BoundCallback> handlers = entity->value(eventName);
    for (const BoundCallback& handler : handlers) {
        callInEntityEnvironment(handler.entityID, handler.entityScriptURL, handler.function, ScriptValue(), args);
    }
}

// ---- unloading

void ScriptManager::unloadEntityScript(const QUuid& entityID, bool shouldRemoveFromMap) {
    if (requeued([=](ScriptManager* self) { self->unloadEntityScript(entityID, shouldRemoveFromMap); })) {
        return;
    }
    EntityScriptDetails old;
    {
        QReadLocker lock(&_entityScriptsLock);
        auto found = _entityScripts.constFind(entityID);
        if (found == _entityScripts.constEnd()) {
            return;
        }
        old = *found;
    }
    if (old.status == EntityScriptStatus::RUNNING) {
        callEntityScriptMethod(entityID, QStringLiteral("unload"), QStringList(), QUuid());
    }
    if (shouldRemoveFromMap) {
        {
            QWriteLocker lock(&_entityScriptsLock);
            _entityScripts.remove(entityID);
        }
        Q_EMIT entityScriptDetailsUpdated();
    } else if (old.status != EntityScriptStatus::UNLOADED) {
        EntityScriptDetails unloaded;
        unloaded.status = EntityScriptStatus::UNLOADED;
        unloaded.lastModified = QDateTime::currentMSecsSinceEpoch();
        unloaded.scriptText = old.scriptText;
        setEntityScriptDetails(entityID, unloaded);
    }
    stopTimersOfEntity(entityID);
}

void ScriptManager::unloadAllEntityScripts(bool blockingCall) {
    if (requeued([=](ScriptManager* self) { self->unloadAllEntityScripts(blockingCall); },
                 blockingCall ? Qt::BlockingQueuedConnection : Qt::QueuedConnection)) {
        return;
    }
    for (const QUuid& entityID : getEntityIDsWithScripts()) {
        unloadEntityScript(entityID, false);
    }
    {
        QWriteLocker lock(&_entityScriptsLock);
        _entityScripts.clear();
    }
    Q_EMIT entityScriptDetailsUpdated();
}
