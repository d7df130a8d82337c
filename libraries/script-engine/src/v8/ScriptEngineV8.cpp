// The V8 engine: set-up, contexts, evaluation, natives, registration, errors and diagnostics.

#include "ScriptEngineV8.h"

#include <limits>
#include <mutex>

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextStream>
#include <QtCore/QThread>
#include <QtCore/QVarLengthArray>

#include <libplatform/libplatform.h>
#include <v8-profiler.h>

#include <PathUtils.h>
#include <ProfileRange.h>
#include <ThreadHelpers.h>
#include <TraceCategories.h>

#include "../ScriptEngineLogging.h"
#include "../ScriptEngineOwner.h"
#include "../ScriptException.h"
#include "../ScriptValueIterator.h"
#include "../Scriptable.h"
#include "ScriptContextV8Wrapper.h"
#include "ScriptMethodV8Proxy.h"
#include "ScriptObjectV8Proxy.h"
#include "ScriptProgramV8Wrapper.h"
#include "ScriptSignalV8Proxy.h"
#include "ScriptValueV8Wrapper.h"
#include "ScriptVariantV8Proxy.h"
#include "WarmRequireV8.h"

void registerContainerConverters(ScriptEngine* engine);

namespace {

// Disposes of a value's handle under its isolate's locker, keeping the isolate alive until then.
struct V8HandleDeleter {
    std::shared_ptr<V8IsolateHolder> holder;
    void operator()(v8::Global<v8::Value>* handle) const {
        v8::Isolate* isolate = holder->isolate();
        {
            v8::Locker locker(isolate);
            v8::Isolate::Scope isolateScope(isolate);
            handle->Reset();
        }
        delete handle;
    }
};

std::once_flag platformOnce;
std::unique_ptr<v8::Platform> platform;
std::once_flag v8Once;

void initializeV8() {
    std::call_once(v8Once, [] {
        v8::V8::InitializeExternalStartupData("");
        v8::V8::InitializeICU();
        // The one flag the system sets: script threads get a 256 KB stack limit, so runaway
        // recursion ends in a RangeError long before the thread's own stack does.
        const char flags[] = "--stack-size=256";
        v8::V8::SetFlagsFromString(flags, sizeof(flags) - 1);
        v8::V8::InitializePlatform(scriptEngineV8Platform());
        v8::V8::Initialize();
        qRegisterMetaType<ScriptValue>("ScriptValue");
        qRegisterMetaType<ScriptValueList>("ScriptValueList");
        qRegisterMetaType<ScriptProgramPointer>("ScriptProgramPointer");
        qRegisterMetaType<ScriptEngine::FunctionSignature>("ScriptEngine::FunctionSignature");
        qRegisterMetaType<V8ScriptValue>("V8ScriptValue");
        qRegisterMetaType<std::shared_ptr<ScriptException>>("std::shared_ptr<ScriptException>");
        qCDebug(scriptengine_v8).noquote() << "V8 platform initialized";
    });
}

QString replaceNewlines(QString text) {
    return text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
}

// A native function's engine and pointer, kept in its data object.
ScriptEngineV8* engineOfData(v8::Local<v8::Object> data) {
    return static_cast<ScriptEngineV8*>(data->GetAlignedPointerFromInternalField(1));
}

void nativeFunctionCallback(const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope handleScope(isolate);
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Context::Scope contextScope(context);
    if (!info.Data()->IsObject()) {
        return;
    }
    v8::Local<v8::Object> data = info.Data().As<v8::Object>();
    if (data->InternalFieldCount() != 2) {
        return;
    }
    auto function =
        reinterpret_cast<ScriptEngine::FunctionSignature>(data->GetInternalField(0).As<v8::External>()->Value());
    ScriptEngineV8* engine = engineOfData(data);
    ContextScopeV8 stackGuard(engine);
    ScriptContextPointer parent = engine->currentContextV8()->parentContext();
    ScriptContextV8Wrapper callContext(engine, &info, context, parent);
    ScriptContextGuard guard(&callContext);
    ScriptValue result;
    try {
        result = function(&callContext, engine);
    } catch (const std::exception& e) {
        // Native faults must not unwind through V8's frames.
        isolate->ThrowException(v8::Exception::Error(
            v8String(isolate, QStringLiteral("Native function failed: ") + QString::fromUtf8(e.what()))));
        return;
    } catch (...) {
        isolate->ThrowException(v8::Exception::Error(v8String(isolate, QStringLiteral("Native function failed"))));
        return;
    }
    ScriptValueV8Wrapper* unwrapped = ScriptValueV8Wrapper::unwrap(result);
    if (unwrapped) {
        V8ScriptValue value =
            unwrapped->engineV8() == engine ? unwrapped->toV8Value() : ScriptValueV8Wrapper::fullUnwrap(engine, result);
        if (!value.isEmpty()) {
            info.GetReturnValue().Set(value.constGet());
        }
    }
}

} // namespace

v8::Platform* scriptEngineV8Platform() {
    std::call_once(platformOnce, [] {
        platform = v8::platform::NewDefaultPlatform(0, v8::platform::IdleTaskSupport::kDisabled,
                                                    v8::platform::InProcessStackDumping::kDisabled, nullptr);
    });
    return platform.get();
}

ScriptEnginePointer newScriptEngine(ScriptEngineOwner* owner) {
    return std::make_shared<ScriptEngineV8>(owner);
}

// ---- V8ScriptValue and scopes

V8ScriptValue::V8ScriptValue(ScriptEngineV8* engine, v8::Local<v8::Value> value) : _engine(engine) {
    if (value.IsEmpty()) {
        return;
    }
    v8::Isolate* isolate = engine->getIsolate();
    _value = std::shared_ptr<v8::Global<v8::Value>>(new v8::Global<v8::Value>(isolate, value),
                                                    V8HandleDeleter{engine->isolateHolder()});
}

bool V8ScriptValue::engineAlive() const {
    if (!_value) {
        return _engine != nullptr;
    }
    const V8HandleDeleter* deleter = std::get_deleter<V8HandleDeleter>(_value);
    return deleter && deleter->holder->engineAlive();
}

v8::Local<v8::Value> V8ScriptValue::constGet() const {
    if (!_value) {
        return v8::Local<v8::Value>();
    }
    return _value->Get(_engine->getIsolate());
}

v8::Isolate* V8ScriptValue::getIsolate() const {
    return _engine ? _engine->getIsolate() : nullptr;
}

V8EngineScope::V8EngineScope(ScriptEngineV8* engine)
    : _isolate(engine->getIsolate()), _locker(_isolate), _isolateScope(_isolate), _handleScope(_isolate),
      _context(engine->getContext()), _contextScope(_context) {}

ContextScopeV8::ContextScopeV8(ScriptEngineV8* engine) : _engine(engine) {
    v8::Isolate* isolate = engine->getIsolate();
    v8::HandleScope handleScope(isolate);
    v8::Local<v8::Context> running = isolate->GetCurrentContext();
    v8::Local<v8::Context> top = engine->getContext();
    if (running.IsEmpty() != top.IsEmpty() || (!running.IsEmpty() && running != top)) {
        if (!running.IsEmpty()) {
            engine->pushContext(running);
            _pushed = true;
        }
    }
}

ContextScopeV8::~ContextScopeV8() {
    if (_pushed) {
        _engine->popContext();
    }
}

QString v8ToQString(v8::Isolate* isolate, v8::Local<v8::Value> value) {
    if (value.IsEmpty()) {
        return QString();
    }
    if (value->IsString()) {
        v8::Local<v8::String> string = value.As<v8::String>();
        const int length = string->Length();
        if (length == 0) {
            return QString(QLatin1String(""));
        }
        QString text(length, Qt::Uninitialized);
        string->Write(isolate, reinterpret_cast<uint16_t*>(text.data()), 0, length, v8::String::NO_NULL_TERMINATION);
        return text;
    }
    // Joining a sparse array walks every index up to its length: billions for `a.length = 4e9`.
    if (value->IsArray() && value.As<v8::Array>()->Length() > ScriptEngineV8::MAX_LIST_LENGTH) {
        qCWarning(scriptengine_v8).noquote()
            << "v8ToQString: array of" << value.As<v8::Array>()->Length() << "elements is too long to convert";
        return QString();
    }
    v8::TryCatch tryCatch(isolate);
    v8::Local<v8::String> string;
    if (!value->ToString(isolate->GetCurrentContext()).ToLocal(&string)) {
        return QString();
    }
    return v8ToQString(isolate, string);
}

void v8ThrowError(v8::Isolate* isolate, const QString& text) {
    isolate->ThrowException(v8::Exception::Error(v8String(isolate, text)));
}

v8::Local<v8::String> v8String(v8::Isolate* isolate, const QString& text) {
    v8::Local<v8::String> string;
    if (!v8::String::NewFromTwoByte(isolate, reinterpret_cast<const uint16_t*>(text.utf16()),
                                    v8::NewStringType::kNormal, text.size())
             .ToLocal(&string)) {
        return v8::String::Empty(isolate);
    }
    return string;
}

v8::Local<v8::String> ScriptEngineV8::nameString(const QString& name) {
    // Bounded: names read once (generated keys) must not pile up for the engine's life.
    constexpr size_t maxNameStrings = 4096;
    constexpr int maxNameLength = 2048;
    if (name.size() > maxNameLength) {
        return v8String(_isolate, name);
    }
    auto found = _nameStrings.find(name);
    if (found != _nameStrings.end()) {
        return found->second.Get(_isolate);
    }
    v8::Local<v8::String> string;
    if (!v8::String::NewFromTwoByte(_isolate, reinterpret_cast<const uint16_t*>(name.utf16()),
                                    v8::NewStringType::kInternalized, name.size())
             .ToLocal(&string)) {
        return v8::String::Empty(_isolate);
    }
    if (_nameStrings.size() >= maxNameStrings) {
        _nameStrings.clear();
    }
    _nameStrings.emplace(name, v8::Global<v8::String>(_isolate, string));
    return string;
}

const ProxyNameIndex* ScriptEngineV8::proxyNameIndex(const ProxyMemberTable* table) {
    auto found = _proxyNameIndexes.find(table);
    if (found == _proxyNameIndexes.end()) {
        v8::HandleScope handleScope(_isolate);
        found = _proxyNameIndexes.emplace(table, std::make_unique<ProxyNameIndex>(_isolate, *table)).first;
    }
    return found->second.get();
}

// ---- construction and destruction

ScriptEngineV8::ScriptEngineV8(ScriptEngineOwner* owner) : _owner(owner) {
    initializeV8();
    _warmRequires = std::make_unique<WarmRequireV8>(this);
    qCDebug(scriptengine_v8).noquote() << "Creating new script engine";
    _isolateHolder = std::make_shared<V8IsolateHolder>();
    _isolate = _isolateHolder->isolate();
    {
        v8::Locker locker(_isolate);
        v8::Isolate::Scope isolateScope(_isolate);
        v8::HandleScope handleScope(_isolate);
        v8::Local<v8::Context> context = v8::Context::New(_isolate);
        v8::Context::Scope contextScope(context);
        _contextStack.append(std::make_shared<ScriptContextV8Wrapper>(this, context, ScriptContextPointer()));
        _keptUndefinedValue = wrap(v8::Undefined(_isolate));
        _keptNullValue = wrap(v8::Null(_isolate));
    }
    registerContainerConverters(this);
}

ScriptEngineV8::~ScriptEngineV8() {
    if (QThread::currentThread() == QObject::thread()) {
        QEventLoop loop;
        loop.processEvents(QEventLoop::AllEvents);
    }
    _shuttingDown = true;
    deleteSignalProxies();
    _warmRequires.reset();
    {
        V8IsolateScope isolateScope(_isolate);
        // Proxies free their handles on the way out; everything made of this isolate goes before it.
        QList<ScriptMethodV8Proxy*> methods;
        QList<ScriptVariantV8Proxy*> variants;
        {
            QMutexLocker lock(&_proxySetLock);
            methods = _methodProxySet.values();
            variants = _variantProxySet.values();
        }
        qDeleteAll(methods);
        for (ScriptVariantV8Proxy* variant : variants) {
            delete variant;
        }
        QHash<QObject*, std::shared_ptr<ScriptObjectV8Proxy>> proxies;
        {
            QMutexLocker lock(&_qobjectWrapperMapProtect);
            proxies.swap(_qobjectWrapperMapV8);
            _qobjectWrapperMap.clear();
        }
        proxies.clear();
        // Signal proxies of signal objects deleted just now.
        deleteSignalProxies();
        {
            QMutexLocker lock(&_proxySetLock);
            methods = _methodProxySet.values();
        }
        qDeleteAll(methods);
    }
    releasePendingValues();
    qCDebug(scriptengine).noquote() << "ScriptEngineV8::~ScriptEngineV8: script engine destroyed";
    _uncaughtException.reset();
    _customTypes.clear();
    _defaultPrototypes.clear();
    _keptNullValue = ScriptValue();
    _keptUndefinedValue = ScriptValue();
    {
        V8IsolateScope isolateScope(_isolate);
        _contextStack.clear();
        _storedGlobalContents.Reset();
        _functionDataTemplate.Reset();
        _objectProxyTemplate.Reset();
        _methodDataTemplate.Reset();
        _variantDataTemplate.Reset();
        _variantProxyTemplate.Reset();
        _profileTitle.Reset();
        _nameStrings.clear();
        _proxyNameIndexes.clear();
        _recordTemplates.clear();
        _lastRecordShape = LastRecordShape();
        if (_profiler) {
            _profiler->Dispose();
            _profiler = nullptr;
        }
    }
    // The isolate goes with the last value handle of this engine (often right here).
    _isolateHolder->setEngineAlive(false);
    _isolateHolder.reset();
}

V8IsolateHolder::V8IsolateHolder() : _allocator(v8::ArrayBuffer::Allocator::NewDefaultAllocator()) {
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = _allocator;
    _isolate = v8::Isolate::New(params);
}

V8IsolateHolder::~V8IsolateHolder() {
    _isolate->Dispose();
    delete _allocator;
}

// ---- contexts

v8::Local<v8::Context> ScriptEngineV8::getContext() {
    return _contextStack.last()->toV8Value();
}

ScriptContextV8Wrapper* ScriptEngineV8::currentContextV8() const {
    return _contextStack.last().get();
}

ScriptContext* ScriptEngineV8::currentContext() const {
    return _contextStack.last().get();
}

std::shared_ptr<ScriptContextV8Wrapper> ScriptEngineV8::pushContext(v8::Local<v8::Context> context) {
    auto entry = std::make_shared<ScriptContextV8Wrapper>(this, context, _contextStack.last());
    _contextStack.append(entry);
    return entry;
}

void ScriptEngineV8::popContext() {
    if (_contextStack.size() > 1) {
        _contextStack.removeLast();
    }
}

ScriptValue ScriptEngineV8::globalObject() {
    V8EngineScope scope(this);
    return wrap(scope.context()->Global());
}

ScriptValue ScriptEngineV8::wrap(v8::Local<v8::Value> value) {
    return ScriptValue(new ScriptValueV8Wrapper(this, V8ScriptValue(this, value)));
}

// ---- threads

bool ScriptEngineV8::onEngineThread(const char* operation) const {
    if (QThread::currentThread() == QObject::thread()) {
        return true;
    }
    QThread* engineThread = QObject::thread();
    qCCritical(scriptengine_v8).noquote()
        << QString("Scripting::%1 @ %2 -- ignoring thread-unsafe call from %3")
               .arg(operation, engineThread ? engineThread->objectName() : QStringLiteral("(!thread)"),
                    QThread::currentThread()->objectName());
    qCDebug(scriptengine_v8).noquote()
        << "(please resolve on the calling side by using invokeMethod, executeOnScriptThread, etc.)";
    return false;
}

QThread* ScriptEngineV8::thread() const {
    return QObject::thread();
}

void ScriptEngineV8::setThread(QThread* thread) {
    if (_isolate->IsCurrent()) {
        _isolate->Exit();
        qCDebug(scriptengine_v8).noquote() << "Script engine " + objectName() + " exited isolate";
    }
    moveToThread(thread);
    qCDebug(scriptengine_v8).noquote() << "Moved script engine " + objectName() + " to different thread";
}

void ScriptEngineV8::setObjectName(const QString& name) {
    QObject::setObjectName(name);
}

bool ScriptEngineV8::isEvaluating() const {
    return _evaluationDepth > 0;
}

// ---- exceptions

QString ScriptEngineV8::formatErrorMessageFromTryCatch(v8::TryCatch& tryCatch) {
    v8::Local<v8::Context> context = _isolate->GetCurrentContext();
    QString result;
    v8::Local<v8::Message> message = tryCatch.Message();
    if (!message.IsEmpty()) {
        const int line = message->GetLineNumber(context).FromMaybe(0);
        const int column = message->GetStartColumn(context).FromMaybe(0);
        result = QString("failed on line %1 column %2 with message: \"%3\" backtrace: ")
                     .arg(line)
                     .arg(column)
                     .arg(v8ToQString(_isolate, message->Get()));
        v8::Local<v8::Value> stack;
        if (tryCatch.StackTrace(context).ToLocal(&stack) && stack->IsString() && stack.As<v8::String>()->Length() > 0) {
            result += v8ToQString(_isolate, stack);
        }
    }
    return replaceNewlines(result);
}

QString ScriptEngineV8::tryCatchResourceName(v8::TryCatch& tryCatch) {
    v8::Local<v8::Message> message = tryCatch.Message();
    if (message.IsEmpty()) {
        return QString();
    }
    return v8ToQString(_isolate, message->GetScriptResourceName());
}

int ScriptEngineV8::tryCatchLine(v8::TryCatch& tryCatch) {
    v8::Local<v8::Message> message = tryCatch.Message();
    if (message.IsEmpty()) {
        return -1;
    }
    return message->GetLineNumber(_isolate->GetCurrentContext()).FromMaybe(-1);
}

void ScriptEngineV8::reportScriptError(const QString& message, const QString& fileName, int line) {
    if (_owner) {
        _owner->logScriptError(message, fileName, line);
    } else {
        qCDebug(scriptengine_v8).noquote() << message;
    }
}

void ScriptEngineV8::setUncaughtException(v8::TryCatch& tryCatch, const QString& reason) {
    if (!tryCatch.HasCaught()) {
        qCWarning(scriptengine_v8).noquote() << "setUncaughtException called without exception";
        clearExceptions();
        return;
    }
    auto exception = std::make_shared<ScriptRuntimeException>();
    exception->additionalInfo = reason;
    exception->thrownValue = wrap(tryCatch.Exception());
    v8::Local<v8::Message> message = tryCatch.Message();
    v8::Local<v8::Context> context = _isolate->GetCurrentContext();
    if (!message.IsEmpty()) {
        exception->errorMessage = v8ToQString(_isolate, message->Get());
        exception->errorLine = message->GetLineNumber(context).FromMaybe(0);
        exception->errorColumn = message->GetStartColumn(context).FromMaybe(0);
        v8::Local<v8::Value> stack;
        if (tryCatch.StackTrace(context).ToLocal(&stack) && stack->IsString()) {
            exception->backtrace = replaceNewlines(v8ToQString(_isolate, stack)).split('\n');
        }
    } else {
        exception->errorMessage = v8ToQString(_isolate, tryCatch.Exception());
    }
    recordException(exception);
}

void ScriptEngineV8::recordEngineException(const QString& message, const QString& info) {
    recordException(std::make_shared<ScriptEngineException>(message, info));
}

void ScriptEngineV8::recordException(const std::shared_ptr<ScriptException>& exception) {
    if (scriptengine_v8().isDebugEnabled()) {
        qCDebug(scriptengine_v8).noquote() << "Emitting exception:" << *exception;
    }
    _uncaughtException = exception;
    Q_EMIT this->exception(exception->clone());
}

bool ScriptEngineV8::hasUncaughtException() const {
    return _uncaughtException != nullptr;
}

void ScriptEngineV8::clearExceptions() {
    _uncaughtException.reset();
}

std::shared_ptr<ScriptException> ScriptEngineV8::cloneUncaughtException() const {
    return _uncaughtException ? _uncaughtException->clone() : nullptr;
}

// ---- evaluation

ScriptValue ScriptEngineV8::evaluate(const QString& sourceCode, const QString& fileName) {
    if (QThread::currentThread() != QObject::thread()) {
        ScriptValue result;
        blockingInvokeMethod("ScriptEngineV8::evaluate", this, [&] { result = evaluate(sourceCode, fileName); });
        return result;
    }
    ++_evaluationDepth;
    ScriptValue result;
    {
        V8EngineScope scope(this);
        v8::Local<v8::Context> context = scope.context();
        v8::TryCatch tryCatch(_isolate);
        v8::ScriptOrigin origin(_isolate, v8String(_isolate, fileName));
        v8::ScriptCompiler::Source source(v8String(_isolate, sourceCode), origin);
        v8::Local<v8::Script> script;
        if (!v8::ScriptCompiler::Compile(context, &source).ToLocal(&script)) {
            const QString text =
                "Error while compiling script: \"" + fileName + "\" " + formatErrorMessageFromTryCatch(tryCatch);
            reportScriptError(text, tryCatchResourceName(tryCatch), tryCatchLine(tryCatch));
            setUncaughtException(tryCatch, QStringLiteral("Error while compiling script"));
            result = _keptNullValue;
        } else {
            v8::TryCatch runCatch(_isolate);
            v8::Local<v8::Value> value;
            if (script->Run(context).ToLocal(&value)) {
                result = wrap(value);
            } else {
                v8::Local<v8::Message> message = runCatch.Message();
                v8::Local<v8::Value> messageText = message.IsEmpty() ? v8::Local<v8::Value>(v8::String::Empty(_isolate))
                                                                     : v8::Local<v8::Value>(message->Get());
                const QString text = "Running script: \"" + fileName + "\" " + formatErrorMessageFromTryCatch(runCatch);
                reportScriptError(text, tryCatchResourceName(runCatch), tryCatchLine(runCatch));
                setUncaughtException(runCatch, QStringLiteral("script evaluation"));
                result = wrap(messageText);
            }
        }
    }
    --_evaluationDepth;
    return result;
}

ScriptValue ScriptEngineV8::evaluate(const ScriptProgramPointer& program) {
    if (QThread::currentThread() != QObject::thread()) {
        ScriptValue result;
        blockingInvokeMethod("ScriptEngineV8::evaluate", this, [&] { result = evaluate(program); });
        return result;
    }
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } depthGuard(_evaluationDepth);
    V8EngineScope scope(this);
    ScriptProgramV8Wrapper* unwrapped = ScriptProgramV8Wrapper::unwrap(program);
    if (!unwrapped) {
        recordEngineException(QStringLiteral("Could not unwrap program"), QStringLiteral("Compile error"));
        return ScriptValue();
    }
    ScriptSyntaxCheckResultPointer check = unwrapped->checkSyntax();
    if (check->state() == ScriptSyntaxCheckResult::Error) {
        recordEngineException(check->errorMessage(), QStringLiteral("Compile error"));
        return ScriptValue();
    }
    v8::TryCatch tryCatch(_isolate);
    v8::Local<v8::Value> value;
    if (unwrapped->compiledScript()->Run(scope.context()).ToLocal(&value)) {
        return wrap(value);
    }
    v8::Local<v8::Message> message = tryCatch.Message();
    ScriptValue messageValue = wrap(message.IsEmpty() ? v8::Local<v8::Value>(v8::String::Empty(_isolate))
                                                      : v8::Local<v8::Value>(message->Get()));
    tryCatch.Reset();
    raiseException(messageValue, QStringLiteral("evaluation error"));
    return messageValue;
}

ScriptProgramPointer ScriptEngineV8::newProgram(const QString& sourceCode, const QString& fileName) {
    return std::make_shared<ScriptProgramV8Wrapper>(this, sourceCode, fileName);
}

ScriptValue ScriptEngineV8::checkScriptSyntax(ScriptProgramPointer program) {
    if (!onEngineThread("ScriptEngineV8::checkScriptSyntax")) {
        return nullValue();
    }
    V8EngineScope scope(this);
    ScriptSyntaxCheckResultPointer result = program->checkSyntax();
    if (result->state() == ScriptSyntaxCheckResult::Valid) {
        return undefinedValue();
    }
    ScriptValue constructor = globalObject().property(QStringLiteral("SyntaxError"));
    ScriptValue error = constructor.construct(ScriptValueList{newValue(result->errorMessage())});
    error.setProperty(QStringLiteral("fileName"), newValue(program->fileName()));
    error.setProperty(QStringLiteral("lineNumber"), newValue(result->errorLineNumber()));
    error.setProperty(QStringLiteral("expressionBeginOffset"), newValue(result->errorColumnNumber()));
    error.setProperty(QStringLiteral("stack"), newValue(result->errorBacktrace()));
    error.setProperty(QStringLiteral("formatted"), newValue(QString("[SyntaxError] %1 in %2:%3(%4)")
                                                                .arg(result->errorMessage(), program->fileName())
                                                                .arg(result->errorLineNumber())
                                                                .arg(result->errorColumnNumber())));
    return error;
}

void ScriptEngineV8::storeGlobalObjectContents() {
    if (_globalContentsStored) {
        return;
    }
    v8::HandleScope handleScope(_isolate);
    v8::Local<v8::Context> context = _contextStack.first()->toV8Value();
    v8::Context::Scope contextScope(context);
    v8::Local<v8::Object> global = context->Global();
    v8::Local<v8::Object> stored = v8::Object::New(_isolate);
    v8::Local<v8::Array> names;
    uint32_t count = 0;
    if (global->GetPropertyNames(context).ToLocal(&names)) {
        for (uint32_t i = 0; i < names->Length(); ++i) {
            v8::Local<v8::Value> name;
            v8::Local<v8::Value> value;
            if (names->Get(context, i).ToLocal(&name) && global->Get(context, name).ToLocal(&value)) {
                if (stored->Set(context, name, value).FromMaybe(false)) {
                    ++count;
                }
            }
        }
    }
    _storedGlobalContents.Reset(_isolate, stored);
    qCDebug(scriptengine_v8).noquote() << "ScriptEngineV8::storeGlobalObjectContents: " << count << " objects stored";
    _globalContentsStored = true;
}

static void copyProperties(v8::Local<v8::Context> context, v8::Local<v8::Object> from, v8::Local<v8::Object> to,
                           int* count = nullptr) {
    v8::Local<v8::Array> names;
    if (!from->GetPropertyNames(context).ToLocal(&names)) {
        return;
    }
    for (uint32_t i = 0; i < names->Length(); ++i) {
        v8::Local<v8::Value> name;
        v8::Local<v8::Value> value;
        if (names->Get(context, i).ToLocal(&name) && from->Get(context, name).ToLocal(&value)) {
            if (to->Set(context, name, value).FromMaybe(false) && count) {
                ++*count;
            }
        }
    }
}

ScriptValue ScriptEngineV8::evaluateInClosure(const ScriptValue& locals, const ScriptProgramPointer& program) {
    ProfileRange profileRange(traceScript(), QStringLiteral("evaluateInClosure"), 0xff0000ff);
    _closureException = ScriptValue();
    if (!onEngineThread("ScriptEngineV8::evaluateInClosure")) {
        return nullValue();
    }
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } depthGuard(_evaluationDepth);
    v8::Locker locker(_isolate);
    v8::Isolate::Scope isolateScope(_isolate);
    v8::HandleScope handleScope(_isolate);
    storeGlobalObjectContents();
    v8::Local<v8::Context> oldContext = getContext();
    v8::Local<v8::Object> closureObject;
    {
        v8::Context::Scope oldScope(oldContext);
        ScriptProgramV8Wrapper* unwrappedProgram = ScriptProgramV8Wrapper::unwrap(program);
        if (!unwrappedProgram) {
            qCDebug(scriptengine_v8).noquote() << "Cannot unwrap program for closure";
            return nullValue();
        }
        ScriptValueV8Wrapper* unwrappedClosure = ScriptValueV8Wrapper::unwrap(locals);
        if (!unwrappedClosure || unwrappedClosure->engineV8() != this) {
            qCDebug(scriptengine_v8).noquote() << "Cannot unwrap closure";
            return nullValue();
        }
        v8::Local<v8::Value> closureValue = unwrappedClosure->toV8Value().constGet();
        if (!closureValue->IsObject()) {
            qCDebug(scriptengine_v8).noquote() << "Unwrapped closure is not an object";
            return nullValue();
        }
        closureObject = closureValue.As<v8::Object>();
        v8::TryCatch readCatch(_isolate);
        v8::Local<v8::Value> global;
        if (!closureObject->Get(oldContext, v8String(_isolate, QStringLiteral("global"))).ToLocal(&global)) {
            qCDebug(scriptengine_v8).noquote() << "Cannot get global from unwrapped closure";
            return nullValue();
        }
    }
    ScriptProgramV8Wrapper* unwrappedProgram = ScriptProgramV8Wrapper::unwrap(program);
    v8::Local<v8::Context> closureContext = v8::Context::New(_isolate);
    pushContext(closureContext);
    ScriptValue result;
    {
        v8::Context::Scope contextScope(closureContext);
        if (!unwrappedProgram->compile()) {
            qCDebug(scriptengine_v8).noquote() << "Can't compile script for evaluating in closure";
            popContext();
            return nullValue();
        }
        ScriptContextV8Wrapper callContext(this, closureContext, currentContextV8()->parentContext());
        ScriptContextGuard contextGuard(&callContext);
        v8::TryCatch tryCatch(_isolate);
        v8::Local<v8::Object> global = closureContext->Global();
        int count = 0;
        copyProperties(closureContext, _storedGlobalContents.Get(_isolate), global, &count);
        qCDebug(scriptengine_v8).noquote()
            << "ScriptEngineV8::evaluateInClosure: " << count << " objects added to global";
        copyProperties(closureContext, closureObject, global);

        QObject* scriptObject = _owner ? _owner->newClosureScriptObject(this) : nullptr;
        if (scriptObject) {
            registerGlobalObject(QStringLiteral("Script"), scriptObject, ScriptOwnership);
            ScriptValue scriptValue = globalObject().property(QStringLiteral("Script"));
            ScriptValue require = scriptValue.property(QStringLiteral("require"));
            ScriptValue resolve = scriptValue.property(QStringLiteral("_requireResolve"));
            require.setProperty(QStringLiteral("resolve"), resolve, 3);
            globalObject().setProperty(QStringLiteral("require"), require, 3);
            QString failure;
            v8::Local<v8::Object> stored = _storedGlobalContents.Get(_isolate);
            v8::Local<v8::Value> oldScript;
            if (!stored->Get(closureContext, v8String(_isolate, QStringLiteral("Script"))).ToLocal(&oldScript) ||
                oldScript->IsUndefined()) {
                failure = QStringLiteral("evaluateInClosure: Script API object does not exist in calling script");
            } else if (!oldScript->IsObject()) {
                failure = QStringLiteral("evaluateInClosure: Script API object invalid in calling script");
            } else {
                v8::Local<v8::Value> oldRequire;
                if (!oldScript.As<v8::Object>()
                         ->Get(closureContext, v8String(_isolate, QStringLiteral("require")))
                         .ToLocal(&oldRequire) ||
                    oldRequire->IsUndefined()) {
                    failure =
                        QStringLiteral("evaluateInClosure: Script.require API object does not exist in calling script");
                } else if (!oldRequire->IsObject()) {
                    failure = QStringLiteral("evaluateInClosure: Script.require API object invalid in calling script");
                } else {
                    ScriptValueV8Wrapper* newRequire = ScriptValueV8Wrapper::unwrap(require);
                    if (newRequire && newRequire->toV8Value().constGet()->IsObject()) {
                        copyProperties(closureContext, oldRequire.As<v8::Object>(),
                                       newRequire->toV8Value().constGet().As<v8::Object>());
                    }
                }
            }
            if (!failure.isEmpty()) {
                raiseException(newValue(failure), QString());
                popContext();
                return nullValue();
            }
        }

        v8::Local<v8::Script> script = unwrappedProgram->compiledScript()->GetUnboundScript()->BindToCurrentContext();
        v8::Local<v8::Value> value;
        if (script->Run(closureContext).ToLocal(&value)) {
            result = wrap(value);
        } else {
            const QString text = QStringLiteral("ScriptEngineV8::evaluateInClosure") +
                                 " hasCaught:" + v8ToQString(_isolate, tryCatch.Exception()) + "\n" +
                                 "tryCatch details:" + formatErrorMessageFromTryCatch(tryCatch);
            if (_owner) {
                _owner->logScriptError(text, tryCatchResourceName(tryCatch), tryCatchLine(tryCatch));
            } else {
                qCWarning(scriptengine_v8).noquote() << text;
            }
            _closureException = wrap(tryCatch.Exception());
            result = _keptNullValue;
        }
        if (hasUncaughtException()) {
            result = _keptNullValue;
        }
    }
    popContext();
    return result;
}

void ScriptEngineV8::answerWarmRequiresOf(const QMetaMethod& method) {
    _warmRequires->setMethod(method);
}

void ScriptEngineV8::rememberWarmRequire(const QString& callerFile, const QString& moduleId, const QString& modulePath,
                                         const ScriptValue& jsRequire, const ScriptValue& cache,
                                         const ScriptValue& module, std::function<bool()> stillAllowed) {
    if (QThread::currentThread() == QObject::thread()) {
        _warmRequires->remember(callerFile, moduleId, modulePath, jsRequire, cache, module, std::move(stillAllowed));
    }
}

void ScriptEngineV8::forgetWarmRequires() {
    _warmRequires->forget();
}

bool ScriptEngineV8::runsAlone(v8::Local<v8::Context> context) const {
    for (const std::shared_ptr<ScriptContextV8Wrapper>& entry : _contextStack) {
        if (entry->toV8Value() != context) {
            return false;
        }
    }
    return true;
}

ScriptValue ScriptEngineV8::takeClosureException() {
    ScriptValue thrown = _closureException;
    _closureException = ScriptValue();
    return thrown;
}

void ScriptEngineV8::compileTest() {
    V8EngineScope scope(this);
    v8::TryCatch tryCatch(_isolate);
    v8::ScriptOrigin origin(_isolate, v8String(_isolate, QStringLiteral("test")));
    v8::ScriptCompiler::Source source(v8String(_isolate, QStringLiteral("print(\"hello world\");")), origin);
    v8::Local<v8::Script> script;
    if (v8::ScriptCompiler::Compile(scope.context(), &source).ToLocal(&script)) {
        qCDebug(scriptengine_v8).noquote() << "Compile test successful";
    } else {
        qCDebug(scriptengine_v8).noquote() << "Compile test failed";
    }
}

void ScriptEngineV8::addPendingValueRelease(ScriptValueV8Wrapper* wrapper) {
    QMutexLocker lock(&_pendingValueReleasesLock);
    _pendingValueReleases.append(wrapper);
}

bool ScriptEngineV8::releasePendingValues() {
    QList<ScriptValueV8Wrapper*> pending;
    {
        QMutexLocker lock(&_pendingValueReleasesLock);
        pending.swap(_pendingValueReleases);
    }
    QList<ScriptValueV8Wrapper*> stillBusy;
    for (ScriptValueV8Wrapper* wrapper : pending) {
        if (!wrapper->tryRelease()) {
            stillBusy.append(wrapper);
        }
    }
    if (!stillBusy.isEmpty()) {
        QMutexLocker lock(&_pendingValueReleasesLock);
        _pendingValueReleases.append(stillBusy);
    }
    pumpPlatform();
    return true;
}

void ScriptEngineV8::pumpPlatform() {
    // Second-pass weak callbacks (freed variant proxies) may run as foreground tasks.
    V8IsolateScope isolateScope(_isolate);
    while (v8::platform::PumpMessageLoop(scriptEngineV8Platform(), _isolate)) {
    }
}

// ---- values

ScriptValue ScriptEngineV8::newArray(uint length) {
    V8EngineScope scope(this);
    return wrap(v8::Array::New(_isolate, static_cast<int>(qMin<uint>(length, INT_MAX))));
}

namespace {

void releaseBytes(void*, size_t, void* holder) {
    delete static_cast<QByteArray*>(holder);
}

// A backing store over the array's block, which it keeps alive. Writable only when the block is
// the holder's alone: writing through a shared block would change every array sharing it.
std::shared_ptr<v8::BackingStore> storeOver(QByteArray bytes, bool writable) {
    auto* holder = new QByteArray(std::move(bytes));
    void* data = writable ? holder->data() : const_cast<char*>(holder->constData());
    return v8::ArrayBuffer::NewBackingStore(data, size_t(holder->size()), releaseBytes, holder);
}

// The lazy property's data: the bytes (never seen by scripts) and the function that reads them.
void readLazyProperty(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
    v8::Isolate* isolate = info.GetIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Array> data = info.Data().As<v8::Array>();
    v8::Local<v8::Value> buffer;
    v8::Local<v8::Value> function;
    if (!data->Get(context, 0).ToLocal(&buffer) || !data->Get(context, 1).ToLocal(&function) ||
        !buffer->IsArrayBuffer() || !function->IsExternal()) {
        return;
    }
    std::shared_ptr<v8::BackingStore> store = buffer.As<v8::ArrayBuffer>()->GetBackingStore();
    const QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(store->Data()), int(store->ByteLength()));
    const auto compute = reinterpret_cast<ScriptEngine::TextOfBytes>(function.As<v8::External>()->Value());
    info.GetReturnValue().Set(v8String(isolate, compute(bytes)));
}

// A record's lazy field. The record's internal field holds, from twice the field's index, the
// field's value, or the bytes and the function that makes its text from them.
void readRecordLazyField(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
    v8::Isolate* isolate = info.GetIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Object> holder = info.Holder();
    if (holder->InternalFieldCount() < 1 || !info.Data()->IsInt32()) {
        return;
    }
    const v8::Local<v8::Value> table = holder->GetInternalField(0);
    const uint32_t index = uint32_t(info.Data().As<v8::Int32>()->Value()) * 2;
    v8::Local<v8::Value> value;
    v8::Local<v8::Value> function;
    if (!table->IsArray() || !table.As<v8::Array>()->Get(context, index).ToLocal(&value) ||
        !table.As<v8::Array>()->Get(context, index + 1).ToLocal(&function)) {
        return;
    }
    if (!function->IsExternal()) {
        info.GetReturnValue().Set(value);
        return;
    }
    if (!value->IsArrayBuffer()) {
        return;
    }
    std::shared_ptr<v8::BackingStore> store = value.As<v8::ArrayBuffer>()->GetBackingStore();
    const QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(store->Data()), int(store->ByteLength()));
    const auto compute = reinterpret_cast<ScriptEngine::TextOfBytes>(function.As<v8::External>()->Value());
    info.GetReturnValue().Set(v8String(isolate, compute(bytes)));
}

} // namespace

ScriptValue ScriptEngineV8::newRecord(const RecordField* fields, int count) {
    // Bounded: a caller making records of ever new names gets the plain way past this.
    constexpr size_t maxRecordShapes = 256;
    // A shape puts its lazy fields before its plain ones, so every field up to the last lazy one is
    // made lazy to keep the order; the fields after it are plain.
    int lazyCount = 0;
    for (int i = 0; i < count; ++i) {
        if (fields[i].compute) {
            lazyCount = i + 1;
        }
    }
    V8EngineScope scope(this);
    LastRecordShape& last = _lastRecordShape;
    bool sameAsLast = last.shape && last.names.size() == size_t(count);
    for (int i = 0; sameAsLast && i < count; ++i) {
        sameAsLast = last.lazy[size_t(i)] == bool(fields[i].compute) && last.names[size_t(i)] == fields[i].name;
    }
    if (!sameAsLast) {
        QString key;
        for (int i = 0; i < count; ++i) {
            key += (fields[i].compute ? QLatin1Char('*') : QLatin1Char('=')) + fields[i].name + QChar(0);
        }
        auto found = _recordTemplates.find(key);
        if (found == _recordTemplates.end()) {
            if (_recordTemplates.size() >= maxRecordShapes) {
                return ScriptEngine::newRecord(fields, count);
            }
            v8::Local<v8::ObjectTemplate> shape = v8::ObjectTemplate::New(_isolate);
            shape->SetInternalFieldCount(1);
            // Lazy fields are installed last declared first.
            for (int i = lazyCount - 1; i >= 0; --i) {
                shape->SetLazyDataProperty(nameString(fields[i].name), readRecordLazyField,
                                           v8::Int32::New(_isolate, i));
            }
            for (int i = lazyCount; i < count; ++i) {
                shape->Set(nameString(fields[i].name), v8::Undefined(_isolate));
            }
            found = _recordTemplates.emplace(key, v8::Global<v8::ObjectTemplate>(_isolate, shape)).first;
        }
        last.names.clear();
        last.lazy.clear();
        for (int i = 0; i < count; ++i) {
            last.names.push_back(fields[i].name);
            last.lazy.push_back(bool(fields[i].compute));
        }
        last.shape = &found->second;
    }
    v8::Local<v8::Object> record;
    if (!last.shape->Get(_isolate)->NewInstance(scope.context()).ToLocal(&record)) {
        return ScriptEngine::newRecord(fields, count);
    }
    QVarLengthArray<v8::Local<v8::Value>, 16> table(lazyCount * 2);
    // Lazy fields over one block (both sides of a small gzip result) share its buffer: scripts never see it.
    const RecordField* lastStored = nullptr;
    v8::Local<v8::Value> lastBuffer;
    // The plain fields are own data properties already: writing them never reaches a setter.
    for (int i = 0; i < count; ++i) {
        const RecordField& field = fields[i];
        v8::Local<v8::Value> value;
        if (field.compute && lastStored && lastStored->bytes.constData() == field.bytes.constData() &&
            lastStored->bytes.size() == field.bytes.size()) {
            value = lastBuffer;
        } else if (field.compute) {
            value = field.bytes.isEmpty()
                        ? v8::Local<v8::Value>(v8::ArrayBuffer::New(_isolate, 0))
                        : v8::Local<v8::Value>(v8::ArrayBuffer::New(_isolate, storeOver(field.bytes, false)));
            lastStored = &field;
            lastBuffer = value;
        } else {
            value = ScriptValueV8Wrapper::fullUnwrap(this, field.value).constGet();
            if (value.IsEmpty()) {
                value = v8::Undefined(_isolate);
            }
        }
        if (i < lazyCount) {
            table[2 * i] = value;
            table[2 * i + 1] =
                field.compute
                    ? v8::Local<v8::Value>(v8::External::New(_isolate, reinterpret_cast<void*>(field.compute)))
                    : v8::Local<v8::Value>(v8::Undefined(_isolate));
        } else if (record->Set(scope.context(), nameString(field.name), value).IsNothing()) {
            return ScriptEngine::newRecord(fields, count);
        }
    }
    record->SetInternalField(0, v8::Array::New(_isolate, table.data(), size_t(table.size())));
    return wrap(record);
}

ScriptValue ScriptEngineV8::newArrayBuffer(const QByteArray& message) {
    // Shared with the caller, so the store copies it (without zeroing a block first).
    return adoptArrayBuffer(message);
}

ScriptValue ScriptEngineV8::adoptArrayBuffer(QByteArray bytes) {
    V8EngineScope scope(this);
    if (bytes.isEmpty()) {
        return wrap(v8::ArrayBuffer::New(_isolate, 0));
    }
    return wrap(v8::ArrayBuffer::New(_isolate, storeOver(std::move(bytes), true)));
}

namespace {

class HoldV8 : public ScriptEngine::Hold {
public:
    explicit HoldV8(ScriptEngineV8* engine) : _scope(engine) {}

private:
    V8EngineScope _scope;
};

// An outermost lock leaves the thread with nothing kept: its next lock sets up the thread's V8
// state (handle blocks, stack guard, debugger) again. Locked then unlocked here, the state stays
// archived for the thread, and each later lock merely resumes it. Left in reverse order: the
// unlocker locks again, the outermost locker frees the state, and the isolate goes last.
class ThreadStateV8 : public ScriptEngine::Hold {
public:
    explicit ThreadStateV8(std::shared_ptr<V8IsolateHolder> holder)
        : _holder(std::move(holder)), _locker(_holder->isolate()), _unlocker(_holder->isolate()) {}

private:
    std::shared_ptr<V8IsolateHolder> _holder;
    v8::Locker _locker;
    v8::Unlocker _unlocker;
};

} // namespace

std::unique_ptr<ScriptEngine::Hold> ScriptEngineV8::keepThreadState() {
    // Inside another lock of this thread the pair would only nest: nothing to keep.
    if (v8::Locker::IsLocked(_isolate)) {
        return nullptr;
    }
    return std::make_unique<ThreadStateV8>(_isolateHolder);
}

std::unique_ptr<ScriptEngine::Hold> ScriptEngineV8::hold() {
    // Elsewhere each call still goes its own way: holding the lock there could keep the engine's thread out.
    if (QThread::currentThread() != QObject::thread()) {
        return nullptr;
    }
    return std::make_unique<HoldV8>(this);
}

QByteArray ScriptEngineV8::viewArrayBuffer(const ScriptValue& value) {
    ScriptValueV8Wrapper* unwrapped = ScriptValueV8Wrapper::unwrap(value);
    if (!unwrapped || unwrapped->engineV8() != this) {
        return QByteArray();
    }
    V8EngineScope scope(this);
    v8::Local<v8::Value> local = unwrapped->toV8Value().constGet();
    if (!local->IsArrayBuffer()) {
        return QByteArray();
    }
    std::shared_ptr<v8::BackingStore> store = local.As<v8::ArrayBuffer>()->GetBackingStore();
    if (store->ByteLength() > size_t(std::numeric_limits<int>::max())) {
        return QByteArray();
    }
    return QByteArray::fromRawData(static_cast<const char*>(store->Data()), int(store->ByteLength()));
}

void ScriptEngineV8::setLazyProperty(ScriptValue object, const QString& name, TextOfBytes compute,
                                     const QByteArray& bytes) {
    ScriptValueV8Wrapper* unwrapped = ScriptValueV8Wrapper::unwrap(object);
    if (!unwrapped || unwrapped->engineV8() != this) {
        ScriptEngine::setLazyProperty(object, name, compute, bytes);
        return;
    }
    V8EngineScope scope(this);
    v8::Local<v8::Value> target = unwrapped->toV8Value().constGet();
    if (!target->IsObject()) {
        return;
    }
    v8::Local<v8::Array> data = v8::Array::New(_isolate, 2);
    v8::Local<v8::Value> buffer = bytes.isEmpty()
                                      ? v8::Local<v8::Value>(v8::ArrayBuffer::New(_isolate, 0))
                                      : v8::Local<v8::Value>(v8::ArrayBuffer::New(_isolate, storeOver(bytes, false)));
    if (data->Set(scope.context(), 0, buffer).IsNothing() ||
        data->Set(scope.context(), 1, v8::External::New(_isolate, reinterpret_cast<void*>(compute))).IsNothing() ||
        target.As<v8::Object>()
            ->SetLazyDataProperty(scope.context(), v8String(_isolate, name), readLazyProperty, data)
            .IsNothing()) {
        ScriptEngine::setLazyProperty(object, name, compute, bytes);
    }
}

ScriptValue ScriptEngineV8::newObject() {
    V8EngineScope scope(this);
    return wrap(v8::Object::New(_isolate));
}

ScriptValue ScriptEngineV8::newValue(const char* value) {
    return newValue(QString::fromUtf8(value));
}

ScriptValue ScriptEngineV8::newValue(QLatin1String value) {
    return newValue(QString::fromUtf8(value.data(), value.size()));
}

ScriptValue ScriptEngineV8::newValue(const QString& value) {
    V8EngineScope scope(this);
    return wrap(v8String(_isolate, value));
}

ScriptValue ScriptEngineV8::newValue(double value) {
    V8EngineScope scope(this);
    return wrap(v8::Number::New(_isolate, value));
}

ScriptValue ScriptEngineV8::newValue(int value) {
    V8EngineScope scope(this);
    return wrap(v8::Integer::New(_isolate, value));
}

ScriptValue ScriptEngineV8::newValue(uint value) {
    // Unsigned values keep their value: 4294967295 reaches scripts as 4294967295.
    V8EngineScope scope(this);
    return wrap(v8::Integer::NewFromUnsigned(_isolate, value));
}

ScriptValue ScriptEngineV8::newValue(bool value) {
    V8EngineScope scope(this);
    return wrap(v8::Boolean::New(_isolate, value));
}

ScriptValue ScriptEngineV8::newVariant(const QVariant& value) {
    V8ScriptValue result = castVariantToValue(value);
    return ScriptValue(new ScriptValueV8Wrapper(this, result));
}

ScriptValue ScriptEngineV8::nullValue() {
    return _keptNullValue;
}

ScriptValue ScriptEngineV8::undefinedValue() {
    return _keptUndefinedValue;
}

ScriptValue ScriptEngineV8::newQObject(QObject* object, ValueOwnership ownership, QObjectWrapOptions options) {
    V8EngineScope scope(this);
    return ScriptValue(
        new ScriptValueV8Wrapper(this, ScriptObjectV8Proxy::newQObject(this, object, ownership, options)));
}

ScriptValue ScriptEngineV8::newFunction(FunctionSignature fun, int length) {
    V8EngineScope scope(this);
    v8::Local<v8::Object> data = getFunctionDataTemplate()->NewInstance(scope.context()).ToLocalChecked();
    data->SetInternalField(0, v8::External::New(_isolate, reinterpret_cast<void*>(fun)));
    data->SetAlignedPointerInInternalField(1, this);
    v8::Local<v8::Function> function;
    if (!v8::Function::New(scope.context(), nativeFunctionCallback, data, length, v8::ConstructorBehavior::kAllow,
                           v8::SideEffectType::kHasSideEffect)
             .ToLocal(&function)) {
        return undefinedValue();
    }
    return wrap(function);
}

V8ScriptValue ScriptEngineV8::newMethod(QObject* object, V8ScriptValue lifetime, const QList<QMetaMethod>& metas,
                                        int numMaxParams) {
    return ScriptMethodV8Proxy::newMethod(this, object, lifetime, metas, numMaxParams);
}

v8::Local<v8::ObjectTemplate> ScriptEngineV8::makeTemplate(v8::Global<v8::ObjectTemplate>& slot, int fields,
                                                           bool objectProxy, bool variantProxy) {
    if (slot.IsEmpty()) {
        v8::Local<v8::ObjectTemplate> objectTemplate = v8::ObjectTemplate::New(_isolate);
        objectTemplate->SetInternalFieldCount(fields);
        if (objectProxy) {
            objectTemplate->SetHandler(
                v8::NamedPropertyHandlerConfiguration(ScriptObjectV8Proxy::v8Get, ScriptObjectV8Proxy::v8Set, nullptr,
                                                      nullptr, ScriptObjectV8Proxy::v8GetPropertyNames));
        } else if (variantProxy) {
            objectTemplate->SetHandler(
                v8::NamedPropertyHandlerConfiguration(ScriptVariantV8Proxy::v8Get, ScriptVariantV8Proxy::v8Set, nullptr,
                                                      nullptr, ScriptVariantV8Proxy::v8GetPropertyNames));
        }
        slot.Reset(_isolate, objectTemplate);
    }
    return slot.Get(_isolate);
}

v8::Local<v8::ObjectTemplate> ScriptEngineV8::getFunctionDataTemplate() {
    return makeTemplate(_functionDataTemplate, 2, false, false);
}

v8::Local<v8::ObjectTemplate> ScriptEngineV8::getObjectProxyTemplate() {
    return makeTemplate(_objectProxyTemplate, 3, true, false);
}

v8::Local<v8::ObjectTemplate> ScriptEngineV8::getMethodDataTemplate() {
    return makeTemplate(_methodDataTemplate, 2, false, false);
}

v8::Local<v8::ObjectTemplate> ScriptEngineV8::getVariantDataTemplate() {
    return makeTemplate(_variantDataTemplate, 2, false, false);
}

v8::Local<v8::ObjectTemplate> ScriptEngineV8::getVariantProxyTemplate() {
    return makeTemplate(_variantProxyTemplate, 2, false, true);
}

// ---- registration

void ScriptEngineV8::registerGlobalObject(const QString& name, QObject* object, ValueOwnership ownership) {
    if (QThread::currentThread() != QObject::thread()) {
        QMetaObject::invokeMethod(this,
                                  [this, name, object, ownership] { registerGlobalObject(name, object, ownership); });
        return;
    }
    V8EngineScope scope(this);
    v8::Local<v8::Object> global = scope.context()->Global();
    v8::Local<v8::String> key = v8String(_isolate, name);
    v8::TryCatch tryCatch(_isolate);
    v8::Local<v8::Value> existing;
    if (global->Get(scope.context(), key).ToLocal(&existing)) {
        // The ownership asked for matters: a Qt-owned wrapper is held strongly, and with it the
        // context it was made in (a module closure's whole context, for its Script object).
        v8::Local<v8::Value> wrapped = object ? ScriptObjectV8Proxy::newQObject(this, object, ownership, 0).constGet()
                                              : v8::Local<v8::Value>(v8::Null(_isolate));
        global->Set(scope.context(), key, wrapped).Check();
    }
}

void ScriptEngineV8::registerFunction(const QString& name, FunctionSignature fun, int numArguments) {
    if (QThread::currentThread() != QObject::thread()) {
        QMetaObject::invokeMethod(this, [=] { registerFunction(name, fun, numArguments); });
        return;
    }
    globalObject().setProperty(name, newFunction(fun, numArguments));
}

void ScriptEngineV8::registerFunction(const QString& parent, const QString& name, FunctionSignature fun,
                                      int numArguments) {
    if (QThread::currentThread() != QObject::thread()) {
        QMetaObject::invokeMethod(this, [=] { registerFunction(parent, name, fun, numArguments); });
        return;
    }
    ScriptValue object = globalObject().property(parent);
    if (object.isValid()) {
        object.setProperty(name, newFunction(fun, numArguments));
    }
}

void ScriptEngineV8::registerGetterSetter(const QString& name, FunctionSignature getter, FunctionSignature setter,
                                          const QString& parent) {
    if (QThread::currentThread() != QObject::thread()) {
        QMetaObject::invokeMethod(this, [=] { registerGetterSetter(name, getter, setter, parent); });
        return;
    }
    V8EngineScope scope(this);
    ScriptValue setterFunction = newFunction(setter, 1);
    ScriptValue getterFunction = newFunction(getter, 0);
    v8::PropertyDescriptor descriptor(ScriptValueV8Wrapper::unwrap(getterFunction)->toV8Value().constGet(),
                                      ScriptValueV8Wrapper::unwrap(setterFunction)->toV8Value().constGet());
    v8::Local<v8::Context> context = scope.context();
    v8::TryCatch tryCatch(_isolate);
    if (parent.isEmpty()) {
        if (!context->Global()->DefineProperty(context, v8String(_isolate, name), descriptor).FromMaybe(false)) {
            qCDebug(scriptengine_v8).noquote()
                << "DefineProperty failed for registerGetterSetter \"" + name + "\" for global object";
        }
        return;
    }
    ScriptValue parentValue = globalObject().property(parent);
    if (!parentValue.isValid()) {
        qCDebug(scriptengine_v8).noquote()
            << "Parent object \"" + parent + "\" for registerGetterSetter \"" + name + "\" is not valid: ";
        return;
    }
    v8::Local<v8::Value> target = ScriptValueV8Wrapper::unwrap(parentValue)->toV8Value().constGet();
    if (!target->IsObject()) {
        qCDebug(scriptengine_v8).noquote()
            << "DefineProperty failed for registerGetterSetter \"" + name + "\" for parent: \"" + parent + "\"";
        return;
    }
    v8::Local<v8::Object> targetObject = target.As<v8::Object>();
    if (ScriptObjectV8Proxy::unwrapProxy(_isolate, targetObject)) {
        targetObject = targetObject->GetInternalField(2).As<v8::Object>();
    }
    if (!targetObject->DefineProperty(context, v8String(_isolate, name), descriptor).FromMaybe(false)) {
        qCDebug(scriptengine_v8).noquote()
            << "DefineProperty failed for registerGetterSetter \"" + name + "\" for parent: \"" + parent + "\"";
    }
}

void ScriptEngineV8::registerEnum(const QString& enumName, QMetaEnum newEnum) {
    if (!newEnum.isValid() || !newEnum.name()) {
        qCCritical(scriptengine_v8).noquote() << "registerEnum called on invalid enum with name " + enumName;
        return;
    }
    V8EngineScope scope(this);
    for (int i = 0; i < newEnum.keyCount(); ++i) {
        registerValue(enumName + "." + QString::fromLatin1(newEnum.key(i)),
                      V8ScriptValue(this, v8::Integer::New(_isolate, newEnum.value(i))));
    }
}

void ScriptEngineV8::registerValue(const QString& valueName, V8ScriptValue value) {
    if (QThread::currentThread() != QObject::thread()) {
        QMetaObject::invokeMethod(this, [=] { registerValue(valueName, value); });
        return;
    }
    V8EngineScope scope(this);
    v8::Local<v8::Context> context = scope.context();
    const QStringList parts = valueName.split('.');
    v8::Local<v8::Object> current = context->Global();
    for (int i = 0; i < parts.size(); ++i) {
        const bool last = i == parts.size() - 1;
        v8::Local<v8::String> key = v8String(_isolate, parts[i]);
        v8::TryCatch tryCatch(_isolate);
        v8::Local<v8::Value> part;
        if (!current->Get(context, key).ToLocal(&part) || part->IsUndefined()) {
            v8::Local<v8::Value> fresh = last ? value.constGet() : v8::Local<v8::Value>(v8::Object::New(_isolate));
            if (fresh.IsEmpty() || !current->Set(context, key, fresh).FromMaybe(false) ||
                !current->Get(context, key).ToLocal(&part)) {
                return;
            }
        }
        if (!last) {
            if (!part->IsObject()) {
                qCDebug(scriptengine_v8).noquote()
                    << "ScriptEngineV8::registerValue: Part of path is not an object: " + parts[i] +
                           " details: " + v8ToQString(_isolate, part);
                return;
            }
            current = part.As<v8::Object>();
        }
    }
}

void ScriptEngineV8::setDefaultPrototype(int metaTypeId, const ScriptValue& prototype) {
    ScriptValueV8Wrapper* unwrapped = ScriptValueV8Wrapper::unwrap(prototype);
    if (unwrapped) {
        QWriteLocker lock(&_customTypesLock);
        _defaultPrototypes.insert(metaTypeId, unwrapped->toV8Value());
    }
}

void ScriptEngineV8::registerCustomType(int type, MarshalFunction marshalFunc, DemarshalFunction demarshalFunc) {
    QWriteLocker lock(&_customTypesLock);
    _customTypes.insert(type, qMakePair(marshalFunc, demarshalFunc));
}

bool ScriptEngineV8::setProperty(const char* name, const QVariant& value) {
    V8EngineScope scope(this);
    V8ScriptValue converted = castVariantToValue(value);
    v8::TryCatch tryCatch(_isolate);
    return scope.context()
        ->Global()
        ->Set(scope.context(), v8String(_isolate, QString::fromUtf8(name)), converted.constGet())
        .FromMaybe(false);
}

ScriptValue ScriptEngineV8::create(int type, const void* ptr) {
    return newVariant(QVariant(type, ptr));
}

QVariant ScriptEngineV8::convert(const ScriptValue& value, int typeId) {
    ScriptValueV8Wrapper* unwrapped = ScriptValueV8Wrapper::unwrap(value);
    if (!unwrapped) {
        return QVariant();
    }
    QVariant result;
    if (!castValueToVariant(unwrapped->toV8Value(), result, typeId)) {
        return QVariant();
    }
    if (result.userType() != typeId && !result.convert(typeId)) {
        return QVariant();
    }
    return result;
}

// ---- errors

ScriptValue ScriptEngineV8::makeError(const ScriptValue& other, const QString& type) {
    if (!onEngineThread("ScriptEngineV8::makeError")) {
        return nullValue();
    }
    V8EngineScope scope(this);
    ScriptValue error = other;
    if (error.isString()) {
        ScriptValue object = newObject();
        object.setProperty(QStringLiteral("message"), error);
        error = object;
    }
    ScriptValue constructor = globalObject().property(type);
    if (!constructor.isFunction() && error.isError()) {
        const QString ownName =
            error.prototype().property(QStringLiteral("constructor")).property(QStringLiteral("name")).toString();
        constructor = globalObject().property(ownName);
    }
    if (!constructor.isFunction()) {
        constructor = globalObject().property(QStringLiteral("Error"));
    }
    ScriptValueV8Wrapper* unwrapped = ScriptValueV8Wrapper::unwrap(error);
    if (!unwrapped || unwrapped->engineV8() != this) {
        const QVariant variant = error.toVariant();
        error = create(variant.userType(), variant.constData());
    }
    ScriptValue result = constructor.construct(ScriptValueList{error.property(QStringLiteral("message"))});
    ScriptValueIteratorPointer iterator = error.newIterator();
    while (iterator && iterator->hasNext()) {
        iterator->next();
        result.setProperty(iterator->name(), iterator->value());
    }
    return result;
}

bool ScriptEngineV8::raiseException(const QString& error, const QString& reason) {
    return raiseException(newValue(error), reason);
}

bool ScriptEngineV8::raiseException(const ScriptValue& exception, const QString& reason) {
    if (!onEngineThread("ScriptEngineV8::raiseException")) {
        return false;
    }
    qCCritical(scriptengine_v8).noquote() << "Script exception occurred: " + exception.toString();
    return raiseExceptionV8(ScriptValueV8Wrapper::fullUnwrap(this, exception));
}

bool ScriptEngineV8::raiseExceptionV8(const V8ScriptValue& value) {
    V8EngineScope scope(this);
    v8::Local<v8::StackTrace> stack = v8::StackTrace::CurrentStackTrace(_isolate, 2);
    ScriptValue error = makeError(ScriptValue(new ScriptValueV8Wrapper(this, value)), QStringLiteral("Error"));
    if (stack->GetFrameCount() > 0) {
        ScriptValueV8Wrapper* unwrapped = ScriptValueV8Wrapper::unwrap(error);
        if (unwrapped) {
            _isolate->ThrowException(unwrapped->toV8Value().constGet());
        }
        return true;
    }
    if (_owner) {
        auto exception = std::make_shared<ScriptRuntimeException>();
        exception->errorMessage = error.property(QStringLiteral("stack")).toString();
        exception->thrownValue = error;
        _owner->unhandledException(exception);
    }
    return false;
}

// ---- diagnostics

QString ScriptEngineV8::valueDetails(v8::Local<v8::Value> value) {
    v8::Local<v8::Context> context = _isolate->GetCurrentContext();
    v8::TryCatch tryCatch(_isolate);
    QString details;
    v8::Local<v8::String> detail;
    if (value->ToDetailString(context).ToLocal(&detail)) {
        details = v8ToQString(_isolate, detail);
    }
    details += QStringLiteral(" JSON: ");
    v8::Local<v8::String> json;
    if (v8::JSON::Stringify(context, value).ToLocal(&json)) {
        details += v8ToQString(_isolate, json);
    }
    return details;
}

QString ScriptEngineV8::describeValue(const ScriptValue& value) {
    V8EngineScope scope(this);
    V8ScriptValue v8Value = ScriptValueV8Wrapper::fullUnwrap(this, value);
    if (v8Value.isEmpty()) {
        return QStringLiteral(" JSON: ");
    }
    return valueDetails(v8Value.constGet());
}

QString ScriptEngineV8::describeValueMembers(const ScriptValue& value) {
    return describeValue(value);
}

void ScriptEngineV8::logBacktrace(const QString& title) {
    qCDebug(scriptengine_v8).noquote() << title;
    for (const QString& line : currentContext()->backtrace()) {
        qCDebug(scriptengine_v8).noquote() << line;
    }
}

QStringList ScriptEngineV8::currentScriptNames() {
    v8::Locker locker(_isolate);
    v8::Isolate::Scope isolateScope(_isolate);
    v8::HandleScope handleScope(_isolate);
    QStringList names;
    v8::Local<v8::StackTrace> stack = v8::StackTrace::CurrentStackTrace(_isolate, 100, v8::StackTrace::kDetailed);
    for (int i = 0; i < stack->GetFrameCount(); ++i) {
        names.append(v8ToQString(_isolate, stack->GetFrame(_isolate, i)->GetScriptNameOrSourceURL()));
    }
    return names;
}

EngineMemoryStatistics ScriptEngineV8::getMemoryUsageStatistics() {
    V8IsolateScope scope(_isolate);
    v8::HeapStatistics heap;
    _isolate->GetHeapStatistics(&heap);
    EngineMemoryStatistics statistics;
    statistics.totalHeapSize = heap.total_heap_size();
    statistics.usedHeapSize = heap.used_heap_size();
    statistics.totalAvailableSize = heap.total_available_size();
    statistics.totalGlobalHandlesSize = heap.total_global_handles_size();
    statistics.usedGlobalHandlesSize = heap.used_global_handles_size();
    return statistics;
}

void ScriptEngineV8::startCollectingObjectStatistics() {
    V8IsolateScope scope(_isolate);
    _isolate->GetHeapProfiler()->StartTrackingHeapObjects(false);
}

void ScriptEngineV8::dumpHeapObjectStatistics() {
    // Into the Logs folder rather than a fixed temporary path another user could plant a link at.
    const QString folder = PathUtils::localDataFilePath(QStringLiteral("Logs"));
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/heap_objectStatistics_dump.csv");
    const QString temporary = path + QStringLiteral(".tmp");
    QFile::remove(temporary);
    QFile file(temporary);
    // A fresh file of our own (NewOnly) written and then renamed over the old one: a link planted at
    // either name is replaced, never followed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text)) {
        return;
    }
    {
        V8IsolateScope scope(_isolate);
        QTextStream stream(&file);
        const size_t types = _isolate->NumberOfTrackedHeapObjectTypes();
        for (size_t i = 0; i < types; ++i) {
            v8::HeapObjectStatistics statistics;
            if (_isolate->GetHeapObjectStatisticsAtLastGC(&statistics, i)) {
                stream << statistics.object_type() << " " << statistics.object_sub_type() << " "
                       << statistics.object_count() << " " << statistics.object_size() << "\n";
            }
        }
    }
    file.close();
    QFile::remove(path);
    QFile::rename(temporary, path);
}

bool ScriptEngineV8::requestGarbageCollection() {
    V8IsolateScope scope(_isolate);
    while (!_isolate->IdleNotificationDeadline(scriptEngineV8Platform()->MonotonicallyIncreasingTime() + 1.0)) {
    }
    return true;
}

void ScriptEngineV8::updateMemoryCost(const qint64&) {}

void ScriptEngineV8::startProfiling() {
    if (_profiler) {
        qCWarning(scriptengine_v8).noquote() << "ScriptEngineV8::startProfiling: Profiler is already running";
        return;
    }
    V8EngineScope scope(this);
    _profiler = v8::CpuProfiler::New(_isolate, v8::kDebugNaming, v8::kLazyLogging);
    v8::Local<v8::String> title = v8String(_isolate, QStringLiteral("vantre-profile"));
    v8::CpuProfilingOptions options(v8::kLeafNodeLineNumbers);
    if (_profiler->StartProfiling(title, options) == v8::CpuProfilingStatus::kErrorTooManyProfilers) {
        qCWarning(scriptengine_v8).noquote() << "ScriptEngineV8::startProfiling: Profiler failed to start";
        _profiler->Dispose();
        _profiler = nullptr;
        return;
    }
    _profileTitle.Reset(_isolate, title);
    qCDebug(scriptengine_v8).noquote() << "Script profiler started";
}

static int totalHitCount(const v8::CpuProfileNode* node) {
    int count = node->GetHitCount();
    for (int i = 0; i < node->GetChildrenCount(); ++i) {
        count += totalHitCount(node->GetChild(i));
    }
    return count;
}

void ScriptEngineV8::stopProfilingAndSave() {
    if (!_profiler || _profileTitle.IsEmpty()) {
        qCWarning(scriptengine_v8).noquote() << "ScriptEngineV8::stopProfilingAndSave: Profiler is not running";
        return;
    }
    V8EngineScope scope(this);
    v8::CpuProfile* profile = _profiler->StopProfiling(_profileTitle.Get(_isolate));
    const QString folder = PathUtils::localDataFilePath(QStringLiteral("Logs"));
    QDir().mkpath(folder);
    const QString path =
        folder + "/" +
        QString("vantre-profile_%1.csv").arg(QDateTime::currentDateTime().toString("yyyy-MM-dd_hh.mm.ss"));
    QFile file(path);
    if (profile && file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QStringList lines;
        for (int i = 0; i < profile->GetSamplesCount(); ++i) {
            const v8::CpuProfileNode* node = profile->GetSample(i);
            lines.append(QString("%1;%2;%3;%4;%5\n")
                             .arg(totalHitCount(node))
                             .arg(node->GetHitCount())
                             .arg(QString::fromUtf8(node->GetFunctionNameStr()),
                                  QString::fromUtf8(node->GetScriptResourceNameStr()))
                             .arg(node->GetLineNumber()));
        }
        lines.sort();
        lines.removeDuplicates();
        QTextStream stream(&file);
        for (const QString& line : lines) {
            stream << line;
        }
    } else {
        qCWarning(scriptengine_v8).noquote() << "ScriptEngineV8::stopProfilingAndSave: Cannot open output file";
    }
    if (profile) {
        profile->Delete();
    }
    _profiler->Dispose();
    _profiler = nullptr;
    _profileTitle.Reset();
    qCDebug(scriptengine_v8).noquote() << "Script profiler stopped, results written to: " + path;
}

void ScriptEngineV8::deleteSignalProxies() {
    while (true) {
        ScriptSignalV8Proxy* proxy = nullptr;
        {
            QReadLocker lock(&_signalProxySetLock);
            if (_signalProxySet.isEmpty()) {
                break;
            }
            proxy = *_signalProxySet.begin();
        }
        delete proxy;
    }
}

void ScriptEngineV8::terminateExecution() {
    // V8 allows this one call from any thread, without the isolate's lock.
    _isolate->TerminateExecution();
}
