// The ScriptContext of a V8 engine.

#include "ScriptContextV8Wrapper.h"

#include "../ScriptEngineLogging.h"
#include "ScriptEngineV8.h"
#include "ScriptValueV8Wrapper.h"

namespace {

// Enters the wrapper's own context under the engine's locker.
class OwnContextScope {
public:
    OwnContextScope(ScriptEngineV8* engine, const v8::Global<v8::Context>& context)
        : _isolate(engine->getIsolate()), _locker(_isolate), _isolateScope(_isolate), _handleScope(_isolate),
          _context(context.Get(_isolate)), _contextScope(_context) {}
    v8::Isolate* isolate() const { return _isolate; }
    v8::Local<v8::Context> context() const { return _context; }

private:
    v8::Isolate* _isolate;
    v8::Locker _locker;
    v8::Isolate::Scope _isolateScope;
    v8::HandleScope _handleScope;
    v8::Local<v8::Context> _context;
    v8::Context::Scope _contextScope;
};

} // namespace

ScriptContextV8Wrapper::ScriptContextV8Wrapper(ScriptEngineV8* engine, v8::Local<v8::Context> context,
                                               ScriptContextPointer parent)
    : _engine(engine), _context(engine->getIsolate(), context), _parent(std::move(parent)) {}

ScriptContextV8Wrapper::ScriptContextV8Wrapper(ScriptEngineV8* engine,
                                               const v8::FunctionCallbackInfo<v8::Value>* callInfo,
                                               v8::Local<v8::Context> context, ScriptContextPointer parent)
    : _callInfo(callInfo), _engine(engine), _context(engine->getIsolate(), context), _parent(std::move(parent)) {}

ScriptContextV8Wrapper::~ScriptContextV8Wrapper() {
    v8::Locker locker(_engine->getIsolate());
    v8::Isolate::Scope isolateScope(_engine->getIsolate());
    _context.Reset();
}

v8::Local<v8::Context> ScriptContextV8Wrapper::toV8Value() const {
    return _context.Get(_engine->getIsolate());
}

int ScriptContextV8Wrapper::argumentCount() const {
    return _callInfo ? _callInfo->Length() : 10;
}

ScriptValue ScriptContextV8Wrapper::argument(int index) const {
    if (!_callInfo) {
        return _engine->undefinedValue();
    }
    // Every argument below the count is readable, so natives that loop over them lose none.
    OwnContextScope scope(_engine, _context);
    v8::Local<v8::Value> value = (*_callInfo)[index];
    return ScriptValue(new ScriptValueV8Wrapper(_engine, V8ScriptValue(_engine, value)));
}

static QString frameLine(v8::Isolate* isolate, v8::Local<v8::StackFrame> frame) {
    return v8ToQString(isolate, frame->GetScriptNameOrSourceURL()) + " " +
           v8ToQString(isolate, frame->GetFunctionName()) + ":" + QString::number(frame->GetLineNumber());
}

QStringList ScriptContextV8Wrapper::backtrace() const {
    OwnContextScope scope(_engine, _context);
    QStringList lines;
    v8::Local<v8::StackTrace> stack = v8::StackTrace::CurrentStackTrace(scope.isolate(), 40, v8::StackTrace::kDetailed);
    for (int i = 0; i < stack->GetFrameCount(); ++i) {
        lines.append(frameLine(scope.isolate(), stack->GetFrame(scope.isolate(), i)));
    }
    return lines;
}

int ScriptContextV8Wrapper::currentLineNumber() const {
    OwnContextScope scope(_engine, _context);
    v8::Local<v8::StackTrace> stack = v8::StackTrace::CurrentStackTrace(scope.isolate(), 1);
    if (stack->GetFrameCount() < 1) {
        return -1;
    }
    return stack->GetFrame(scope.isolate(), 0)->GetLineNumber();
}

QString ScriptContextV8Wrapper::currentFileName() const {
    OwnContextScope scope(_engine, _context);
    v8::Local<v8::StackTrace> stack = v8::StackTrace::CurrentStackTrace(scope.isolate(), 1);
    if (stack->GetFrameCount() < 1) {
        return QString();
    }
    return v8ToQString(scope.isolate(), stack->GetFrame(scope.isolate(), 0)->GetScriptNameOrSourceURL());
}

ScriptValue ScriptContextV8Wrapper::callee() const {
    return _engine->undefinedValue();
}

ScriptEnginePointer ScriptContextV8Wrapper::engine() const {
    return _engine->sharedEngine();
}

ScriptFunctionContextPointer ScriptContextV8Wrapper::functionContext() const {
    OwnContextScope scope(_engine, _context);
    return std::make_shared<ScriptFunctionContextV8Wrapper>(_engine, scope.context());
}

ScriptContextPointer ScriptContextV8Wrapper::parentContext() const {
    return _parent;
}

ScriptValue ScriptContextV8Wrapper::thisObject() const {
    if (!_callInfo) {
        return _engine->undefinedValue();
    }
    OwnContextScope scope(_engine, _context);
    return ScriptValue(new ScriptValueV8Wrapper(_engine, V8ScriptValue(_engine, _callInfo->This())));
}

ScriptValue ScriptContextV8Wrapper::throwError(const QString& text) {
    if (!_engine->getIsolate()->IsCurrent()) {
        qCWarning(scriptengine_v8).noquote()
            << "throwError on a different thread not implemented yet, error value: " + text;
        return ScriptValue();
    }
    OwnContextScope scope(_engine, _context);
    v8::Local<v8::Value> result =
        scope.isolate()->ThrowException(v8::Exception::Error(v8String(scope.isolate(), text)));
    return ScriptValue(new ScriptValueV8Wrapper(_engine, V8ScriptValue(_engine, result)));
}

ScriptValue ScriptContextV8Wrapper::throwValue(const ScriptValue& value) {
    ScriptValueV8Wrapper* unwrapped = ScriptValueV8Wrapper::unwrap(value);
    if (!unwrapped) {
        return _engine->undefinedValue();
    }
    OwnContextScope scope(_engine, _context);
    V8ScriptValue thrown = ScriptValueV8Wrapper::fullUnwrap(_engine, value);
    v8::Local<v8::Value> result = scope.isolate()->ThrowException(thrown.constGet());
    return ScriptValue(new ScriptValueV8Wrapper(_engine, V8ScriptValue(_engine, result)));
}

// A stack trace hides frames of other security contexts, so what it shows depends only on the context.
bool ScriptContextV8Wrapper::sharesScopeWith(const ScriptContext& other) const {
    const auto* frame = dynamic_cast<const ScriptContextV8Wrapper*>(&other);
    return frame && frame->_engine == _engine && frame->_context == _context;
}

ScriptFunctionContextV8Wrapper::ScriptFunctionContextV8Wrapper(ScriptEngineV8* engine, v8::Local<v8::Context> context)
    : _engine(engine), _context(engine->getIsolate(), context) {}

ScriptFunctionContextV8Wrapper::~ScriptFunctionContextV8Wrapper() {
    v8::Locker locker(_engine->getIsolate());
    v8::Isolate::Scope isolateScope(_engine->getIsolate());
    _context.Reset();
}

QString ScriptFunctionContextV8Wrapper::fileName() const {
    OwnContextScope scope(_engine, _context);
    v8::Local<v8::StackTrace> stack = v8::StackTrace::CurrentStackTrace(scope.isolate(), 1);
    if (stack->GetFrameCount() < 1) {
        return QString();
    }
    return v8ToQString(scope.isolate(), stack->GetFrame(scope.isolate(), 0)->GetScriptNameOrSourceURL());
}

QString ScriptFunctionContextV8Wrapper::functionName() const {
    OwnContextScope scope(_engine, _context);
    v8::Local<v8::StackTrace> stack = v8::StackTrace::CurrentStackTrace(scope.isolate(), 1);
    if (stack->GetFrameCount() < 1) {
        return QString();
    }
    return v8ToQString(scope.isolate(), stack->GetFrame(scope.isolate(), 0)->GetFunctionName());
}

int ScriptFunctionContextV8Wrapper::lineNumber() const {
    OwnContextScope scope(_engine, _context);
    v8::Local<v8::StackTrace> stack = v8::StackTrace::CurrentStackTrace(scope.isolate(), 1);
    if (stack->GetFrameCount() < 1) {
        return -1;
    }
    return stack->GetFrame(scope.isolate(), 0)->GetLineNumber();
}

ScriptValue ScriptPropertyContextV8Wrapper::thisObject() const {
    return ScriptValue(new ScriptValueV8Wrapper(_engine, V8ScriptValue(_engine, _object)));
}
