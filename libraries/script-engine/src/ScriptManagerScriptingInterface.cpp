// The "Script" global: the script's face of its own manager, plus identifiers, Base64 and diagnostics.

#include "ScriptManagerScriptingInterface.h"

#include <QtCore/QTimer>

#include <DependencyManager.h>
#include <ExternalResource.h>

#include "ScriptEngine.h"
#include "ScriptEngines.h"
#include "ScriptEngineLogging.h"
#include "ScriptException.h"
#include "ScriptManager.h"

ScriptManagerScriptingInterface::ScriptManagerScriptingInterface(ScriptManager* parent)
    : QObject(parent), _manager(parent) {
    qRegisterMetaType<ScriptException>();
    qRegisterMetaType<ScriptEngineException>();
    qRegisterMetaType<ScriptRuntimeException>();
    qRegisterMetaType<std::shared_ptr<ScriptException>>();
    qRegisterMetaType<std::shared_ptr<ScriptEngineException>>();
    qRegisterMetaType<std::shared_ptr<ScriptRuntimeException>>();
    connect(_manager, &ScriptManager::scriptLoaded, this, &ScriptManagerScriptingInterface::scriptLoaded);
    connect(_manager, &ScriptManager::errorLoadingScript, this, &ScriptManagerScriptingInterface::errorLoadingScript);
    connect(_manager, &ScriptManager::update, this, &ScriptManagerScriptingInterface::update);
    connect(_manager, &ScriptManager::scriptEnding, this, &ScriptManagerScriptingInterface::scriptEnding);
    connect(_manager, &ScriptManager::printedMessage, this, &ScriptManagerScriptingInterface::printedMessage);
    connect(_manager, &ScriptManager::errorMessage, this, &ScriptManagerScriptingInterface::errorMessage);
    connect(_manager, &ScriptManager::warningMessage, this, &ScriptManagerScriptingInterface::warningMessage);
    connect(_manager, &ScriptManager::infoMessage, this, &ScriptManagerScriptingInterface::infoMessage);
    connect(_manager, &ScriptManager::runningStateChanged, this, &ScriptManagerScriptingInterface::runningStateChanged);
    connect(_manager, &ScriptManager::clearDebugWindow, this, &ScriptManagerScriptingInterface::clearDebugWindow);
    connect(_manager, &ScriptManager::loadScript, this, &ScriptManagerScriptingInterface::loadScript);
    connect(_manager, &ScriptManager::doneRunning, this, &ScriptManagerScriptingInterface::doneRunning);
    connect(_manager, &ScriptManager::unhandledException, this,
            &ScriptManagerScriptingInterface::scriptManagerException);
}

void ScriptManagerScriptingInterface::scriptManagerException(std::shared_ptr<ScriptException> exception) {
    // A handler that throws would report its own exception to itself for ever.
    if (!exception || _reportingException ||
        !isSignalConnected(QMetaMethod::fromSignal(&ScriptManagerScriptingInterface::unhandledException))) {
        return;
    }
    _reportingException = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{_reportingException};
    auto runtime = std::dynamic_pointer_cast<ScriptRuntimeException>(exception);
    if (runtime && runtime->thrownValue.isValid()) {
        Q_EMIT unhandledException(runtime->thrownValue);
        return;
    }
    ScriptEnginePointer engine = _manager->engine();
    ScriptValue record = engine->newObject();
    record.setProperty(QStringLiteral("message"), engine->newValue(exception->errorMessage));
    record.setProperty(QStringLiteral("additionalInfo"), engine->newValue(exception->additionalInfo));
    record.setProperty(QStringLiteral("lineNumber"), engine->newValue(exception->errorLine));
    record.setProperty(QStringLiteral("columnNumber"), engine->newValue(exception->errorColumn));
    record.setProperty(QStringLiteral("stack"), engine->newValue(exception->backtrace.join('\n')));
    Q_EMIT unhandledException(record);
}

void ScriptManagerScriptingInterface::stop(bool marshal) {
    _manager->stop(marshal);
}

void ScriptManagerScriptingInterface::registerValue(const QString& valueName, const ScriptValue& value) {
    _manager->registerValue(valueName, value);
}

QString ScriptManagerScriptingInterface::formatException(const ScriptValue& exception, bool includeExtendedDetails) {
    return _manager->formatException(exception, includeExtendedDetails);
}

QTimer* ScriptManagerScriptingInterface::setInterval(const ScriptValue& function, int intervalMS) {
    return _manager->setInterval(function, intervalMS);
}

QTimer* ScriptManagerScriptingInterface::setTimeout(const ScriptValue& function, int timeoutMS) {
    return _manager->setTimeout(function, timeoutMS);
}

void ScriptManagerScriptingInterface::clearInterval(QTimer* timer) {
    _manager->stopTimer(timer);
}

void ScriptManagerScriptingInterface::clearTimeout(QTimer* timer) {
    _manager->stopTimer(timer);
}

void ScriptManagerScriptingInterface::print(const QString& message) {
    _manager->print(message);
}

QUrl ScriptManagerScriptingInterface::resolvePath(const QString& path) {
    return _manager->resolvePath(path);
}

QUrl ScriptManagerScriptingInterface::resourcesPath() {
    return _manager->resourcesPath();
}

void ScriptManagerScriptingInterface::beginProfileRange(const QString& label) {
    _manager->beginProfileRange(label);
}

void ScriptManagerScriptingInterface::endProfileRange(const QString& label) {
    _manager->endProfileRange(label);
}

void ScriptManagerScriptingInterface::requestGarbageCollection() {
    _manager->requestGarbageCollection();
}

void ScriptManagerScriptingInterface::logBacktrace(const QString& title) {
    _manager->logBacktrace(title);
}

QString ScriptManagerScriptingInterface::getExternalPath(int bucket, const QString& path) {
    return ExternalResource::getInstance()->getQUrl(static_cast<ExternalResource::Bucket>(bucket), path).toString();
}

QString ScriptManagerScriptingInterface::getContext() const {
    return _manager->getContext();
}

QString ScriptManagerScriptingInterface::getTypeAsString() const {
    return _manager->getTypeAsString();
}

QString ScriptManagerScriptingInterface::getAbsoluteFilename() const {
    return _manager->getAbsoluteFilename();
}

bool ScriptManagerScriptingInterface::isClientScript() const {
    return _manager->isClientScript();
}

bool ScriptManagerScriptingInterface::isEntityClientScript() const {
    return _manager->isEntityClientScript();
}

bool ScriptManagerScriptingInterface::isEntityServerScript() const {
    return _manager->isEntityServerScript();
}

bool ScriptManagerScriptingInterface::isAgentScript() const {
    return _manager->isAgentScript();
}

bool ScriptManagerScriptingInterface::allowDiagnostics(const char* operation) {
    if (_manager->isClientScript()) {
        return true;
    }
    _manager->engine()->raiseException(QStringLiteral("Script.%1 is only available to client scripts").arg(operation));
    return false;
}

QVariantMap ScriptManagerScriptingInterface::getMemoryUsageStatistics() {
    if (!allowDiagnostics("getMemoryUsageStatistics")) {
        return QVariantMap();
    }
    ScriptEnginePointer engine = _manager->engine();
    const EngineMemoryStatistics statistics = engine->getMemoryUsageStatistics();
    return QVariantMap{
        {QStringLiteral("totalHeapSize"), QVariant::fromValue(statistics.totalHeapSize)},
        {QStringLiteral("usedHeapSize"), QVariant::fromValue(statistics.usedHeapSize)},
        {QStringLiteral("totalAvailableSize"), QVariant::fromValue(statistics.totalAvailableSize)},
        {QStringLiteral("totalGlobalHandlesSize"), QVariant::fromValue(statistics.totalGlobalHandlesSize)},
        {QStringLiteral("usedGlobalHandlesSize"), QVariant::fromValue(statistics.usedGlobalHandlesSize)},
    };
}

void ScriptManagerScriptingInterface::startCollectingObjectStatistics() {
    if (allowDiagnostics("startCollectingObjectStatistics")) {
        ScriptEnginePointer engine = _manager->engine();
        engine->startCollectingObjectStatistics();
    }
}

void ScriptManagerScriptingInterface::dumpHeapObjectStatistics() {
    if (allowDiagnostics("dumpHeapObjectStatistics")) {
        ScriptEnginePointer engine = _manager->engine();
        engine->dumpHeapObjectStatistics();
    }
}

void ScriptManagerScriptingInterface::startProfiling() {
    if (allowDiagnostics("startProfiling")) {
        ScriptEnginePointer engine = _manager->engine();
        engine->startProfiling();
    }
}

void ScriptManagerScriptingInterface::stopProfilingAndSave() {
    if (allowDiagnostics("stopProfilingAndSave")) {
        ScriptEnginePointer engine = _manager->engine();
        engine->stopProfilingAndSave();
    }
}

ScriptValue ScriptManagerScriptingInterface::createGarbageCollectorDebuggingObject() {
    return _manager->engine()->newQObject(new TestQObject(), ScriptEngine::ScriptOwnership);
}

bool ScriptManagerScriptingInterface::checkEntityMessagesCall(bool withEntity, const char* operation) {
    const bool entityServer = _manager->isEntityServerScript();
    if (withEntity == entityServer) {
        return true;
    }
    const QString text = withEntity
                             ? QStringLiteral("Uuid must not be specified when %1 is invoked from entity script")
                             : QStringLiteral("Uuid needs to be specified when %1 is invoked from entity script");
    _manager->engine()->raiseException(text.arg(QLatin1String(operation)), QString());
    return false;
}

void ScriptManagerScriptingInterface::requestServerEntityScriptMessages() {
    if (checkEntityMessagesCall(false, "requestServerEntityScriptMessages")) {
        if (QSharedPointer<ScriptEngines> registry = DependencyManager::get<ScriptEngines>()) {
            registry->requestServerEntityScriptMessages(_manager);
        }
    }
}

void ScriptManagerScriptingInterface::requestServerEntityScriptMessages(const QUuid& entityID) {
    if (checkEntityMessagesCall(true, "requestServerEntityScriptMessages")) {
        if (QSharedPointer<ScriptEngines> registry = DependencyManager::get<ScriptEngines>()) {
            registry->requestServerEntityScriptMessages(_manager, entityID);
        }
    }
}

void ScriptManagerScriptingInterface::removeServerEntityScriptMessagesRequest() {
    if (checkEntityMessagesCall(false, "removeServerEntityScriptMessagesRequest")) {
        if (QSharedPointer<ScriptEngines> registry = DependencyManager::get<ScriptEngines>()) {
            registry->removeServerEntityScriptMessagesRequest(_manager);
        }
    }
}

void ScriptManagerScriptingInterface::removeServerEntityScriptMessagesRequest(const QUuid& entityID) {
    if (checkEntityMessagesCall(true, "removeServerEntityScriptMessagesRequest")) {
        if (QSharedPointer<ScriptEngines> registry = DependencyManager::get<ScriptEngines>()) {
            registry->removeServerEntityScriptMessagesRequest(_manager, entityID);
        }
    }
}

void ScriptManagerScriptingInterface::include(const QStringList& includeFiles, const ScriptValue& callback) {
    _manager->include(includeFiles, callback);
}

void ScriptManagerScriptingInterface::include(const QStringList& includeFiles) {
    _manager->include(includeFiles);
}

void ScriptManagerScriptingInterface::include(const QString& includeFile, const ScriptValue& callback) {
    _manager->include(includeFile, callback);
}

void ScriptManagerScriptingInterface::include(const QString& includeFile) {
    _manager->include(includeFile);
}

void ScriptManagerScriptingInterface::load(const QString& loadfile) {
    _manager->load(loadfile);
}

ScriptValue ScriptManagerScriptingInterface::require(const QString& moduleId) {
    return _manager->require(moduleId);
}

void ScriptManagerScriptingInterface::resetModuleCache(bool deleteScriptCache) {
    _manager->resetModuleCache(deleteScriptCache);
}

QString ScriptManagerScriptingInterface::_requireResolve(const QString& moduleId, const QString& relativeTo) {
    return _manager->_requireResolve(moduleId, relativeTo);
}

bool ScriptManagerScriptingInterface::refuseInEntityHost(const char* operation) {
    if (!_manager->isEntityHost()) {
        return false;
    }
    qCWarning(scriptengine).noquote()
        << QStringLiteral("Script.%1() is not available to entity scripts").arg(operation);
    return true;
}

bool ScriptManagerScriptingInterface::isEntityScriptRunning(const QUuid& entityID) {
    return _manager->isEntityScriptRunning(entityID);
}

void ScriptManagerScriptingInterface::loadEntityScript(const QUuid& entityID, const QString& entityScript,
                                                       bool forceRedownload) {
    if (!refuseInEntityHost("loadEntityScript")) {
        _manager->loadEntityScript(entityID, entityScript, forceRedownload);
    }
}

void ScriptManagerScriptingInterface::unloadEntityScript(const QUuid& entityID, bool shouldRemoveFromMap) {
    if (!refuseInEntityHost("unloadEntityScript")) {
        _manager->unloadEntityScript(entityID, shouldRemoveFromMap);
    }
}

void ScriptManagerScriptingInterface::unloadAllEntityScripts(bool blockingCall) {
    if (!refuseInEntityHost("unloadAllEntityScripts")) {
        // A script waiting on its own thread for its own queue would wait for ever.
        _manager->unloadAllEntityScripts(false);
        Q_UNUSED(blockingCall);
    }
}

void ScriptManagerScriptingInterface::callEntityScriptMethod(const QUuid& entityID, const QString& methodName,
                                                             const QStringList& params) {
    _manager->callEntityScriptMethod(entityID, methodName, params, QUuid());
}

void ScriptManagerScriptingInterface::callEntityScriptMethod(const QUuid& entityID, const QString& methodName,
                                                             const QStringList& params, const QUuid& remoteCallerID) {
    // Only calls that arrive over the network carry a caller: a script naming one would pass for it.
    if (!remoteCallerID.isNull()) {
        qCWarning(scriptengine) << "Script.callEntityScriptMethod() with a caller ID is refused";
        return;
    }
    _manager->callEntityScriptMethod(entityID, methodName, params, QUuid());
}

void ScriptManagerScriptingInterface::addEventHandler(const QUuid& entityID, const QString& eventName,
                                                      const ScriptValue& handler) {
    _manager->addEventHandler(entityID, eventName, handler);
}

void ScriptManagerScriptingInterface::removeEventHandler(const QUuid& entityID, const QString& eventName,
                                                         const ScriptValue& handler) {
    _manager->removeEventHandler(entityID, eventName, handler);
}
