// One running script: its engine, its thread, its 60 Hz loop, its timers and its messages.

#include "ScriptManager.h"

#include <chrono>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaEnum>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <Clock.h>
#include <DependencyManager.h>
#include <ProfileRange.h>
#include <RegisteredMetaTypes.h>
#include <ThreadHelpers.h>
#include <TraceCategories.h>
#include <Tracer.h>

#include "ConsoleScriptingInterface.h"
#include "EventTypes.h"
#include "Mat4.h"
#include "MenuItemProperties.h"
#include "Quat.h"
#include "ScriptCache.h"
#include "ScriptContext.h"
#include "ScriptEngine.h"
#include "ScriptEngineLogging.h"
#include "ScriptEngines.h"
#include "ScriptException.h"
#include "ScriptManagerScriptingInterface.h"
#include "ScriptUUID.h"
#include "ScriptValueUtils.h"
#include "Vec3.h"

namespace {

ScriptManager::InitializerNode* typeInitializers = nullptr;
ScriptManager::InitializerNode* scriptInitializers = nullptr;
std::atomic<int> includeMaxRetries{5};

// The loop's clock, in 100-ns ticks; monotonic so that a clock step neither stalls nor races it.
qint64 nowTicks() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 100;
}

constexpr qint64 FRAME_TICKS = 166670;
constexpr std::uint32_t PROFILE_COLOR = 0xff0000ff;

enum MessageLevel { Printed, Info, Warning, Error };

} // namespace

void ScriptManager::registerTypeInitializer(InitializerNode* node) {
    node->next = typeInitializers;
    typeInitializers = node;
}

void ScriptManager::registerScriptInitializer(InitializerNode* node) {
    node->next = scriptInitializers;
    scriptInitializers = node;
}

ScriptManager::InitializerNode* ScriptManager::scriptInitializerList() {
    return scriptInitializers;
}

ScriptManager* ScriptManager::fromEngine(const ScriptEngine* engine) {
    ScriptEngineOwner* owner = engine ? engine->owner() : nullptr;
    return owner ? qobject_cast<ScriptManager*>(owner->ownerObject()) : nullptr;
}

int ScriptManager::maxRetries() {
    return includeMaxRetries;
}

ScriptManagerPointer newScriptManager(ScriptManager::Context context, const QString& scriptContents,
                                      const QString& fileNameString) {
    // The last owner is often the script's own thread, as its stopped script is dropped from the
    // registry at the end of run(), before that thread's event loop starts. A deleteLater posted
    // there is seen, held back and then never delivered; a queued call to it is. Elsewhere a plain
    // deleteLater keeps its usual meaning (flushed with the other deferred deletes).
    ScriptManagerPointer manager(new ScriptManager(context, scriptContents, fileNameString), [](ScriptManager* object) {
        const QCoreApplication* application = QCoreApplication::instance();
        QThread* current = QThread::currentThread();
        if (object->thread() == current && (!application || application->thread() != current)) {
            QMetaObject::invokeMethod(object, &QObject::deleteLater, Qt::QueuedConnection);
        } else {
            object->deleteLater();
        }
    });
    QSharedPointer<ScriptEngines> registry = DependencyManager::get<ScriptEngines>();
    if (registry) {
        registry->addScriptEngine(manager);
    }
    manager->_scriptEngines = registry;
    return manager;
}

ScriptManager::ScriptManager(Context context, const QString& scriptContents, const QString& fileNameString)
    : _context(context), _scriptContents(scriptContents), _fileNameString(fileNameString),
      _emitScriptUpdates([] { return true; }) {
    switch (context) {
    case CLIENT_CONTEXT:
        _type = CLIENT;
        break;
    case ENTITY_CLIENT_CONTEXT:
        _type = ENTITY_CLIENT;
        break;
    case ENTITY_SERVER_CONTEXT:
        _type = ENTITY_SERVER;
        break;
    case AGENT_CONTEXT:
        _type = AGENT;
        break;
    case NETWORKLESS_TEST_CONTEXT:
        _type = NETWORKLESS_TEST;
        break;
    default:
        _type = CLIENT;
        break;
    }
    _engine = newScriptEngine(&_engineOwner);
    _consoleScriptingInterface = std::make_unique<ConsoleScriptingInterface>();
    qRegisterMetaType<ScriptValue>();
    qRegisterMetaType<std::function<void()>>();
    qRegisterMetaType<ScriptManagerPointer>();
    qRegisterMetaType<std::shared_ptr<ScriptException>>();
    _scriptingInterface = std::make_shared<ScriptManagerScriptingInterface>(this);
    _quatLibrary = new Quat(this);
    _vec3Library = new Vec3(this);
    _mat4Library = new Mat4(this);
    _uuidLibrary = new ScriptUUID(this);
    if (context == ENTITY_SERVER_CONTEXT) {
        qCDebug(scriptengine) << "isEntityServerScript() -- limiting maxRetries to 1";
        includeMaxRetries = 1;
    }
    connect(_engine.get(), &ScriptEngine::exception, this, &ScriptManager::unhandledException);
    if (isEntityHost()) {
        connect(this, &ScriptManager::update, this, &ScriptManager::processPendingEntityContent);
    }
    if (!_typesInitialized) {
        _typesInitialized = true;
        // The script layer's own types come first; other subsystems' initialisers build on them.
        registerScriptMetaTypes(_engine.get());
        registerEventTypes(_engine.get());
        registerMenuItemProperties(_engine.get());
        for (InitializerNode* node = typeInitializers; node; node = node->next) {
            node->function(this);
        }
    }
}

ScriptManager::~ScriptManager() {
    qCDebug(scriptengine).noquote() << "ScriptManager::~ScriptManager() : Script manager deleted, type: "
                                    << QMetaEnum::fromType<Type>().valueToKey(_type) << " name: " << _fileNameString;
    // Timers go before the engine whose functions they hold.
    for (QTimer* timer : _timerFunctionMap.keys()) {
        delete timer;
    }
    _timerFunctionMap.clear();
    // Its answers ask this manager.
    if (_engine) {
        _engine->forgetWarmRequires();
    }
    _scriptingInterface.reset();
    _scriptEngines.clear();
    _returnValue = ScriptValue();
}

// ---- owner interface of the engine

void ScriptManager::EngineOwner::logScriptError(const QString& message, const QString& fileName, int lineNumber) {
    _manager->logScriptError(message, fileName, lineNumber);
}

void ScriptManager::EngineOwner::unhandledException(const std::shared_ptr<ScriptException>& exception) {
    Q_EMIT _manager->unhandledException(exception ? exception->clone() : exception);
}

QObject* ScriptManager::EngineOwner::newClosureScriptObject(ScriptEngine*) {
    auto* object = new ScriptManagerScriptingInterface(_manager);
    object->setParent(_manager);
    return object;
}

// ---- names and state

QString ScriptManager::getFilename() const {
    const int slash = _fileNameString.lastIndexOf('/');
    return slash < 0 ? _fileNameString : _fileNameString.mid(slash + 1);
}

QString ScriptManager::getContext() const {
    switch (_context) {
    case CLIENT_CONTEXT:
        return QStringLiteral("client");
    case ENTITY_CLIENT_CONTEXT:
        return QStringLiteral("entity_client");
    case ENTITY_SERVER_CONTEXT:
        return QStringLiteral("entity_server");
    case AGENT_CONTEXT:
        return QStringLiteral("agent");
    case NETWORKLESS_TEST_CONTEXT:
        return QStringLiteral("networkless_test");
    }
    return QStringLiteral("unknown");
}

QString ScriptManager::getTypeAsString() const {
    const char* key = QMetaEnum::fromType<Type>().valueToKey(_type);
    return key ? QString(key).toLower() : QStringLiteral("unknown");
}

bool ScriptManager::isStopped() const {
    if (_context == NETWORKLESS_TEST_CONTEXT) {
        return false;
    }
    QSharedPointer<ScriptEngines> registry = _scriptEngines.toStrongRef();
    return !registry || registry->isStopped();
}

void ScriptManager::removeFromScriptEngines() {
    if (QSharedPointer<ScriptEngines> registry = _scriptEngines.toStrongRef()) {
        registry->removeScriptEngine(shared_from_this());
    }
}

void ScriptManager::updateMemoryCost(qlonglong deltaSize) {
    _engine->updateMemoryCost(deltaSize);
}

// ---- thread and life

void ScriptManager::runInThread() {
    if (_isThreaded.exchange(true)) {
        return;
    }
    auto* workerThread = new QThread();
    QString name = getFilename();
    name.remove(QStringLiteral("about:"));
    workerThread->setObjectName(QStringLiteral("js:") + name);
    _engine->setThread(workerThread);
    moveToThread(workerThread);
    _consoleScriptingInterface->moveToThread(workerThread);
    connect(workerThread, &QThread::started, this, [this] {
        setThreadNameForDebugger(QThread::currentThread()->objectName().toUtf8().constData());
        run();
    });
    connect(this, &QObject::destroyed, workerThread, &QThread::quit);
    connect(workerThread, &QThread::finished, workerThread, &QObject::deleteLater);
    workerThread->start();
}

void ScriptManager::run() {
    // Kept alive while it runs: whoever lets go meanwhile must not delete it under its own loop.
    const ScriptManagerPointer self = weak_from_this().lock();
    // Tracing is optional: without a tracer every start would log its absence.
    if (QSharedPointer<tracing::Tracer> tracer =
            DependencyManager::isSet<tracing::Tracer>() ? DependencyManager::get<tracing::Tracer>() : nullptr) {
        tracer->traceEvent(traceMetadata(), QStringLiteral("thread_name"), 'M', QString(),
                           QVariantMap{{QStringLiteral("name"), QStringLiteral("Script: ") + getFilename()}});
    }
    if (isStopped()) {
        qCCritical(scriptengine)
            << "ScriptManager is stopped or ScriptEngines is not available, refusing to run script";
        // Waiters on other threads must learn that this script will never run.
        _isDoneRunning = true;
        Q_EMIT doneRunning();
        return;
    }
    logScriptInfo(QStringLiteral("Script Engine starting:") + getFilename(), getFilename(), -1);
    // Every event of the loop below enters the engine: it resumes this thread's engine state.
    const auto threadState = _engine->keepThreadState();
    if (!_engineInitialized) {
        initializeEngine();
    }
    _isRunning = true;
    Q_EMIT runningStateChanged();
    {
        ProfileRange range(traceScript(), _fileNameString, PROFILE_COLOR);
        _returnValue = _engine->evaluate(_scriptContents, _fileNameString);
    }
    mainLoop();
    logScriptInfo(QStringLiteral("Script Engine stopping:") + getFilename(), getFilename(), -1);
    stopAllTimers();
    Q_EMIT scriptEnding();
    Q_EMIT releaseEntityPacketSenderMessages(true);
    Q_EMIT finished(_fileNameString, shared_from_this());
    _isRunning = false;
    Q_EMIT runningStateChanged();
    Q_EMIT doneRunning();
    _engine->deleteSignalProxies();
    QEventLoop loop;
    loop.processEvents();
    _isDoneRunning = true;
}

void ScriptManager::mainLoop() {
    const qint64 startTime = nowTicks();
    _lastUpdate = static_cast<qint64>(microsecondsSinceEpoch());
    qCDebug(scriptengine) << "Waiting for finish";
    qint64 thisFrame = 0;
    qint64 totalUpdates = 0;
    while (!_isFinished) {
        const qint64 beforeSleep = nowTicks();
        const qint64 targetSleepUntil = startTime + thisFrame * FRAME_TICKS;
        ++thisFrame;
        const qint64 averageUpdate = totalUpdates / thisFrame;
        const qint64 averageTimerPerFrame = _totalTimerExecution / thisFrame;
        const qint64 sleepUntil = std::max(targetSleepUntil, beforeSleep + (averageUpdate + averageTimerPerFrame) * 10);
        if (!_isFinished) {
            ProfileRange range(traceScript(), QStringLiteral("processEvents-sleep"), PROFILE_COLOR);
            const qint64 sleepFor = (sleepUntil - nowTicks()) / 10000;
            if (sleepFor >= 1) {
                QEventLoop loop;
                QTimer timer;
                timer.setTimerType(Qt::PreciseTimer);
                timer.setSingleShot(true);
                connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
                // A stop from another thread ends the sleep at once instead of at the frame's end.
                connect(this, &ScriptManager::runningStateChanged, &loop, &QEventLoop::quit);
                timer.start(static_cast<int>(sleepFor));
                if (!_isFinished) {
                    loop.exec();
                }
            } else {
                QCoreApplication::processEvents();
            }
            _engine->releasePendingValues();
        }
        ProfileRange range(traceScript(), QStringLiteral("ScriptMainLoop"), PROFILE_COLOR);
        if (_isFinished) {
            break;
        }
        Q_EMIT releaseEntityPacketSenderMessages(false);
        const qint64 now = static_cast<qint64>(microsecondsSinceEpoch());
        if (_emitScriptUpdates() && _lastUpdate < now && !_isFinished) {
            const qint64 before = nowTicks();
            {
                ProfileRange updateRange(traceScript(), QStringLiteral("ScriptUpdate"), PROFILE_COLOR);
                Q_EMIT update(static_cast<float>(now - _lastUpdate) / 1000000.0f);
            }
            totalUpdates += (nowTicks() - before) / 10;
        }
        _lastUpdate = now;
        if (!_engine->isEvaluating() && _engine->hasUncaughtException()) {
            qCWarning(scriptengine) << "ScriptManager::run ---------- UNCAUGHT EXCEPTION --------";
            std::shared_ptr<ScriptException> exception = _engine->cloneUncaughtException();
            if (exception) {
                qCWarning(scriptengine) << "runInThread" << *exception;
            } else {
                qCWarning(scriptengine) << "runInThread [Null ScriptException]";
            }
            Q_EMIT unhandledException(_engine->cloneUncaughtException());
            _engine->clearExceptions();
        }
    }
}

void ScriptManager::stop(bool marshal) {
    _isStopping = true;
    if (marshal) {
        ScriptManagerPointer self = shared_from_this();
        QMetaObject::invokeMethod(
            this, [self] { self->stop(false); }, Qt::AutoConnection);
        return;
    }
    if (!_isFinished.exchange(true)) {
        Q_EMIT runningStateChanged();
    }
}

bool ScriptManager::waitTillDoneRunning(bool shouldProcessEvents) {
    _isStopping = true;
    if (!_isFinished.exchange(true)) {
        Q_EMIT runningStateChanged();
    }
    if (thread() == QThread::currentThread()) {
        qCWarning(scriptengine).noquote()
            << "ScriptManager::waitTillDoneRunning called, but the script is on the same thread:" << getFilename();
        return false;
    }
    if (!_isThreaded || !thread()) {
        return true;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    bool terminated = false;
    while (!_isDoneRunning) {
        if (shouldProcessEvents) {
            QCoreApplication::processEvents();
        }
        QThread::msleep(1);
        const int grace = _terminationGraceMs;
        if (!terminated && elapsed.elapsed() > grace) {
            // Script code that never returns would hold the caller (often quit) for ever.
            qCWarning(scriptengine).noquote()
                << "Script did not stop within" << grace << "ms, terminating its execution:" << getFilename();
            _engine->terminateExecution();
            terminated = true;
        } else if (terminated && elapsed.elapsed() > 2 * static_cast<qint64>(grace) + 1000) {
            qCCritical(scriptengine).noquote() << "Script still running after termination:" << getFilename();
            return false;
        }
    }
    logScriptInfo(QStringLiteral("Script Engine has stopped:") + getFilename(), QString(), -1);
    return true;
}

// ---- messages

bool ScriptManager::isCallOnScriptThread(ScriptEngine* engine, const QString& methodName) {
    if (engine && engine->thread() == QThread::currentThread()) {
        return true;
    }
    QThread* engineThread = engine ? engine->thread() : nullptr;
    qCCritical(scriptengine).noquote() << QString("Scripting::%1 @ %2 -- ignoring thread-unsafe call from %3")
                                              .arg(methodName,
                                                   engineThread ? engineThread->objectName()
                                                                : QStringLiteral("(!thread)"),
                                                   QThread::currentThread()->objectName());
    qCDebug(scriptengine) << "(please resolve on the calling side by using invokeMethod, executeOnScriptThread, etc.)";
    return false;
}

void ScriptManager::logMessage(int level, const QString& message, const QString& fileName, int lineNumber) {
    const QByteArray line = QStringLiteral("[%1] %2").arg(getFilename(), message).toUtf8();
    switch (level) {
    case Printed:
        qCDebug(scriptengine, "%s", line.constData());
        Q_EMIT printedMessage(message, getFilename());
        break;
    case Info:
        qCInfo(scriptengine, "%s", line.constData());
        Q_EMIT infoMessage(message, getFilename());
        break;
    case Warning:
        qCWarning(scriptengine, "%s", line.constData());
        Q_EMIT warningMessage(message, getFilename());
        break;
    default:
        qCCritical(scriptengine, "%s", line.constData());
        Q_EMIT errorMessage(message, getFilename());
        break;
    }
    const bool forEntity = !_currentEntityIdentifier.isNull();
    if (!forEntity && _context != ENTITY_SERVER_CONTEXT) {
        return;
    }
    const bool isServer = _context == ENTITY_SERVER_CONTEXT;
    switch (level) {
    case Printed:
        Q_EMIT printedEntityMessage(message, fileName, lineNumber, _currentEntityIdentifier, isServer);
        break;
    case Info:
        Q_EMIT infoEntityMessage(message, fileName, lineNumber, _currentEntityIdentifier, isServer);
        break;
    case Warning:
        Q_EMIT warningEntityMessage(message, fileName, lineNumber, _currentEntityIdentifier, isServer);
        break;
    default:
        Q_EMIT errorEntityMessage(message, fileName, lineNumber, _currentEntityIdentifier, isServer);
        break;
    }
}

void ScriptManager::logScriptPrinted(const QString& message, const QString& fileName, int lineNumber) {
    logMessage(Printed, message, fileName, lineNumber);
}

void ScriptManager::logScriptInfo(const QString& message, const QString& fileName, int lineNumber) {
    logMessage(Info, message, fileName, lineNumber);
}

void ScriptManager::logScriptWarning(const QString& message, const QString& fileName, int lineNumber) {
    logMessage(Warning, message, fileName, lineNumber);
}

void ScriptManager::logScriptError(const QString& message, const QString& fileName, int lineNumber) {
    logMessage(Error, message, fileName, lineNumber);
}

void ScriptManager::print(const QString& message) {
    ScriptContext* context = _engine->currentContext();
    logScriptPrinted(message, getFilename(), context ? context->currentLineNumber() : -1);
}

// ---- exceptions and marshalling

QString ScriptManager::formatException(const ScriptValue& exception, bool includeExtendedDetails) {
    if (!isCallOnScriptThread(_engine.get(), QStringLiteral("ScriptManager::formatException"))) {
        return QString();
    }
    if (!exception.isObject()) {
        return QString();
    }
    const QString message = exception.toString();
    const QString fileName = exception.property(QStringLiteral("fileName")).toString();
    const QString lineNumber = exception.property(QStringLiteral("lineNumber")).toString();
    const QString stack = exception.property(QStringLiteral("stack")).toString();
    QString name = QStringLiteral("UncaughtException");
    if (includeExtendedDetails) {
        const ScriptValue detail = exception.property(QStringLiteral("detail"));
        if (detail.isValid() && !detail.isNull() && !detail.isUndefined()) {
            name += QStringLiteral(" ") + detail.toString();
        }
    }
    QString result = QStringLiteral("[%0] %1 in %2:%3").arg(name, message, fileName, lineNumber);
    if (!stack.isEmpty()) {
        result += QStringLiteral("\n[Backtrace]%1").arg(QStringLiteral("\n    ")) + stack;
    }
    return result;
}

void ScriptManager::executeOnScriptThread(std::function<void()> function, Qt::ConnectionType type) {
    if (QThread::currentThread() == thread()) {
        function();
        return;
    }
    ScriptManagerPointer self;
    try {
        self = shared_from_this();
    } catch (const std::bad_weak_ptr&) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [self, function, type] { self->executeOnScriptThread(function, type); }, Qt::AutoConnection);
}

void ScriptManager::runInEntityEnvironment(const QUuid& entityID, const QUrl& entityScriptURL,
                                           const std::function<void()>& operation) {
    const QUuid oldIdentifier = _currentEntityIdentifier;
    const QUrl oldURL = _currentEntityScriptURL;
    _currentEntityIdentifier = entityID;
    _currentEntityScriptURL = entityScriptURL;
    operation();
    _currentEntityIdentifier = oldIdentifier;
    _currentEntityScriptURL = oldURL;
}

void ScriptManager::callInEntityEnvironment(const QUuid& entityID, const QUrl& entityScriptURL,
                                            const ScriptValue& function, const ScriptValue& thisObject,
                                            const ScriptValueList& args) {
    runInEntityEnvironment(entityID, entityScriptURL, [&] {
        if (!function.engine()) {
            qCDebug(scriptengine) << "Call to deleted or non-existing script engine";
            return;
        }
        function.call(thisObject, args);
    });
}

ScriptValue ScriptManager::evaluate(const QString& sourceCode, const QString& fileName) {
    return _engine->evaluate(sourceCode, fileName);
}

void ScriptManager::loadURL(const QUrl& scriptURL, bool reload) {
    if (_isRunning) {
        return;
    }
    const QUrl url = ScriptEngines::normalizeScriptURL(scriptURL);
    _fileNameString = url.toString();
    _isReloading = reload;
    const QString suffix = QFileInfo(url.path()).completeSuffix().toLower();
    if (!suffix.contains(QLatin1String("js"))) {
        logScriptError("File extension of file: " + _fileNameString + " is not a currently supported script type",
                       _fileNameString, -1);
        Q_EMIT errorLoadingScript(_fileNameString);
        return;
    }
    QSharedPointer<ScriptCache> cache = DependencyManager::get<ScriptCache>();
    if (!cache) {
        logScriptError("ERROR Loading file (no script cache):" + _fileNameString, _fileNameString, -1);
        Q_EMIT errorLoadingScript(_fileNameString);
        return;
    }
    std::weak_ptr<ScriptManager> weak = weak_from_this();
    cache->getScriptContents(
        url.toString(),
        [weak](const QString& loadedURL, const QString& contents, bool, bool success, const QString& status) {
            ScriptManagerPointer self = weak.lock();
            if (!self) {
                return;
            }
            qCDebug(scriptengine) << "loadURL" << loadedURL << status << QThread::currentThread();
            if (success) {
                self->_scriptContents = contents;
                Q_EMIT self->scriptLoaded(loadedURL);
            } else {
                self->logScriptError("ERROR Loading file (" + status + "):" + loadedURL, loadedURL, -1);
                Q_EMIT self->errorLoadingScript(self->_fileNameString);
            }
        },
        reload, 0);
}

void ScriptManager::disconnectSignals() {
    disconnect();
    if (_isRunning && _isThreaded) {
        connect(this, &QObject::destroyed, thread(), &QThread::quit);
        connect(thread(), &QThread::finished, thread(), &QObject::deleteLater);
    }
}

// ---- timers

QTimer* ScriptManager::refusedTimer(const char* operation) {
    QString fileName = getFilename();
    int line = -1;
    if (ScriptContext* context = _engine->currentContext()) {
        fileName = context->currentFileName();
        line = context->currentLineNumber();
    }
    logScriptWarning(QStringLiteral("Script.%1() while shutting down is ignored... parent script:").arg(operation) +
                         getFilename(),
                     fileName, line);
    return nullptr;
}

QTimer* ScriptManager::setInterval(const ScriptValue& function, int intervalMS) {
    if (isStopped()) {
        return refusedTimer("setInterval");
    }
    return startScriptTimer(function, intervalMS, false);
}

QTimer* ScriptManager::setTimeout(const ScriptValue& function, int timeoutMS) {
    if (isStopped()) {
        return refusedTimer("setTimeout");
    }
    return startScriptTimer(function, timeoutMS, true);
}

QTimer* ScriptManager::startScriptTimer(const ScriptValue& function, int intervalMS, bool isSingleShot) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(isSingleShot);
    if (intervalMS < 200) {
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(timer, &QTimer::timeout, this, &ScriptManager::timerFired);
    connect(this, &ScriptManager::scriptEnding, timer, &QTimer::stop);
    _timerFunctionMap.insert(timer, BoundCallback{function, _currentEntityIdentifier, _currentEntityScriptURL});
    timer->start(intervalMS);
    return timer;
}

void ScriptManager::stopTimer(QTimer* timer) {
    auto found = _timerFunctionMap.find(timer);
    if (found == _timerFunctionMap.end()) {
        qCDebug(scriptengine) << "stopTimer -- not in _timerFunctionMap" << static_cast<void*>(timer);
        return;
    }
    timer->stop();
    _timerFunctionMap.erase(found);
    // Later, not now: the timer may be the sender whose callback is running.
    timer->deleteLater();
}

void ScriptManager::stopAllTimers() {
    int index = 0;
    while (!_timerFunctionMap.isEmpty()) {
        QTimer* timer = _timerFunctionMap.begin().key();
        qCDebug(scriptengine).noquote() << getFilename() + "stopAllTimers[" + QString::number(index++) + "]";
        stopTimer(timer);
    }
}

void ScriptManager::stopTimersOfEntity(const QUuid& entityID) {
    QList<QTimer*> timers;
    for (auto it = _timerFunctionMap.cbegin(); it != _timerFunctionMap.cend(); ++it) {
        if (it.value().entityID == entityID) {
            timers.append(it.key());
        }
    }
    for (QTimer* timer : timers) {
        stopTimer(timer);
    }
}

void ScriptManager::timerFired() {
    if (isStopped()) {
        logScriptWarning(QStringLiteral("Script.timerFired() while shutting down is ignored... parent script:") +
                             getFilename(),
                         getFilename(), -1);
        return;
    }
    auto* timer = qobject_cast<QTimer*>(sender());
    const BoundCallback callback = _timerFunctionMap.value(timer);
    if (timer && !timer->isActive()) {
        _timerFunctionMap.remove(timer);
        timer->deleteLater();
    }
    if (callback.function.isValid() && !callback.function.isNull() && !callback.function.isUndefined()) {
        ProfileRange range(traceScript(), QStringLiteral("ScriptManager::timerFired"), PROFILE_COLOR);
        const qint64 start = static_cast<qint64>(monotonicMicroseconds());
        callInEntityEnvironment(callback.entityID, callback.entityScriptURL, callback.function, callback.function,
                                ScriptValueList());
        _totalTimerExecution += static_cast<qint64>(monotonicMicroseconds()) - start;
    } else {
        qCWarning(scriptengine) << "timerFired -- invalid function" << callback.function.toVariant().toString();
    }
}
