// What every script finds before its first line runs: the built-in globals, and the manager's small helpers.

#include <QtCore/QFileInfo>

#include <AbstractLoggerInterface.h>
#include <DependencyManager.h>
#include <ExternalResource.h>
#include <PathUtils.h>
#include <RegisteredMetaTypes.h>
#include <TraceCategories.h>
#include <Tracer.h>

#include "ConsoleScriptingInterface.h"
#include "FrameFileNames.h"
#include "Mat4.h"
#include "NetworkGlobals.h"
#include "Quat.h"
#include "ScriptContext.h"
#include "ScriptEngine.h"
#include "ScriptEngineLogging.h"
#include "ScriptEngines.h"
#include "ScriptManager.h"
#include "ScriptManagerScriptingInterface.h"
#include "ScriptUUID.h"
#include "Vec3.h"

namespace {

ScriptValue printFunction(ScriptContext* context, ScriptEngine* engine) {
    QStringList parts;
    for (int i = 0; i < context->argumentCount(); ++i) {
        parts.append(context->argument(i).toString());
    }
    const QString message = parts.join(' ');
    auto* manager = ScriptManager::fromEngine(engine);
    if (!manager) {
        qCDebug(scriptengine_script).noquote() << message;
        return ScriptValue();
    }
    QString location;
    AbstractLoggerInterface* logger = AbstractLoggerInterface::get();
    if (logger && logger->showSourceDebugging()) {
        // The function context is the innermost script frame: natives have none of their own.
        if (ScriptFunctionContextPointer function = context->functionContext()) {
            location = function->functionName();
            const QString fileName = function->fileName();
            if (!fileName.isEmpty()) {
                location = location.isEmpty() ? fileName : QStringLiteral("%1 at %2").arg(location, fileName);
            }
            if (function->lineNumber() != -1) {
                location = QStringLiteral("%1:%2").arg(location).arg(function->lineNumber());
            }
        }
    }
    if (location.isEmpty()) {
        location = manager->getFilename();
    }
    manager->print(message);
    qCDebug(scriptengine_script, "[%s] %s", location.toUtf8().constData(), message.toUtf8().constData());
    return ScriptValue();
}

} // namespace

void ScriptManager::initializeEngine() {
    if (_engineInitialized) {
        return;
    }
    _engineInitialized = true;
    const bool networked = _context != NETWORKLESS_TEST_CONTEXT;
    if (networked) {
        for (InitializerNode* node = scriptInitializerList(); node; node = node->next) {
            node->function(this);
        }
        registerNetworkConstructors(this);
    }
    ScriptValue global = _engine->globalObject();
    global.setProperty(QStringLiteral("print"), _engine->newFunction(printFunction, 0));
    const QMetaObject& scriptObject = ScriptManagerScriptingInterface::staticMetaObject;
    _engine->answerWarmRequiresOf(scriptObject.method(scriptObject.indexOfMethod("require(QString)")));
    _engine->registerGlobalObject(QStringLiteral("Script"), _scriptingInterface.get());
    {
        const ScriptValue script = global.property(QStringLiteral("Script"));
        ScriptValue require = script.property(QStringLiteral("require"));
        require.setProperty(QStringLiteral("resolve"), script.property(QStringLiteral("_requireResolve")),
                            ScriptValue::ReadOnly | ScriptValue::Undeletable);
        global.setProperty(QStringLiteral("require"), require, ScriptValue::ReadOnly | ScriptValue::Undeletable);
        resetModuleCache(false);
    }
    _engine->registerEnum(QStringLiteral("Script.ExternalPaths"), QMetaEnum::fromType<ExternalResource::Bucket>());
    _engine->registerGlobalObject(QStringLiteral("Quat"), _quatLibrary);
    _engine->registerGlobalObject(QStringLiteral("Vec3"), _vec3Library);
    _engine->registerGlobalObject(QStringLiteral("Mat4"), _mat4Library);
    _engine->registerGlobalObject(QStringLiteral("Uuid"), _uuidLibrary);
    if (networked) {
        registerMessagesGlobal(this);
    }
    const QString console = QStringLiteral("console");
    _engine->registerGlobalObject(console, _consoleScriptingInterface.get());
    ScriptContext* current = _engine->currentContext();
    const int argumentCount = current ? current->argumentCount() : 0;
    _engine->registerFunction(console, QStringLiteral("info"), ConsoleScriptingInterface::info, argumentCount);
    _engine->registerFunction(console, QStringLiteral("log"), ConsoleScriptingInterface::log, argumentCount);
    _engine->registerFunction(console, QStringLiteral("debug"), ConsoleScriptingInterface::debug, argumentCount);
    _engine->registerFunction(console, QStringLiteral("warn"), ConsoleScriptingInterface::warn, argumentCount);
    _engine->registerFunction(console, QStringLiteral("error"), ConsoleScriptingInterface::error, argumentCount);
    _engine->registerFunction(console, QStringLiteral("exception"), ConsoleScriptingInterface::exception,
                              argumentCount);
    _engine->registerFunction(console, QStringLiteral("assert"), ConsoleScriptingInterface::assertion, argumentCount);
    _engine->registerFunction(console, QStringLiteral("group"), ConsoleScriptingInterface::group, 1);
    _engine->registerFunction(console, QStringLiteral("groupCollapsed"), ConsoleScriptingInterface::groupCollapsed, 1);
    _engine->registerFunction(console, QStringLiteral("groupEnd"), ConsoleScriptingInterface::groupEnd, 0);
    global.setProperty(QStringLiteral("TREE_SCALE"), _engine->newValue(32768));
    if (networked) {
        registerServiceGlobals(this);
    }
    qCDebug(scriptengine) << "Engine initialized";
}

QUrl ScriptManager::resolvePath(const QString& path) const {
    FrameFileNames frames(_engine.get());
    return resolvePathFrom(path, frames);
}

QUrl ScriptManager::resolvePathFrom(const QString& path, FrameFileNames& frames) const {
    QUrl url(path);
    if (path.startsWith('/') || url.scheme().size() == 1) {
        url = QUrl::fromLocalFile(path);
    }
    if (!url.isRelative()) {
        return ScriptEngines::normalizeScriptURL(url);
    }
    return ScriptEngines::normalizeScriptURL(relativeBase(frames, url.path().contains('/')).resolved(url));
}

QUrl ScriptManager::relativeBase(FrameFileNames& frames, bool pathHasFolder, QString* text) const {
    QUrl base;
    for (int index = 0; const QString* name = frames.at(index); ++index) {
        base = QUrl(*name);
        if (!base.isRelative()) {
            if (text) {
                *text = *name;
            }
            return base;
        }
    }
    if (base.isRelative()) {
        base = QUrl(_parentURL);
    }
    if (base.isRelative()) {
        base = QUrl(_fileNameString);
        if (base.isRelative() && pathHasFolder) {
            base = QUrl::fromLocalFile(_fileNameString);
        }
    }
    if (text) {
        *text = base.toString();
    }
    return base;
}

QUrl ScriptManager::resourcesPath() const {
    return QUrl(PathUtils::resourcesUrlPrefix());
}

void ScriptManager::registerValue(const QString& valueName, const ScriptValue& value) {
    _engine->globalObject().setProperty(valueName, value);
}

void ScriptManager::beginProfileRange(const QString& label) const {
    if (traceScript().isDebugEnabled()) {
        if (QSharedPointer<tracing::Tracer> tracer = DependencyManager::get<tracing::Tracer>()) {
            const QString name = QString::fromLatin1(label.toUtf8());
            tracer->traceEvent(traceScript(), name, 'B', name);
        }
    }
}

void ScriptManager::endProfileRange(const QString& label) const {
    if (traceScript().isDebugEnabled()) {
        if (QSharedPointer<tracing::Tracer> tracer = DependencyManager::get<tracing::Tracer>()) {
            const QString name = QString::fromLatin1(label.toUtf8());
            tracer->traceEvent(traceScript(), name, 'E', name);
        }
    }
}

void ScriptManager::requestGarbageCollection() {
    _engine->requestGarbageCollection();
}

void ScriptManager::logBacktrace(const QString& title) {
    _engine->logBacktrace(title);
}
