#pragma once

// The ScriptContext of a V8 engine: one native call, or the engine's running context.

#include "../ScriptContext.h"
#include "V8Types.h"

class ScriptEngineV8;

class ScriptContextV8Wrapper final : public ScriptContext {
public:
    ScriptContextV8Wrapper(ScriptEngineV8* engine, v8::Local<v8::Context> context, ScriptContextPointer parent);
    ScriptContextV8Wrapper(ScriptEngineV8* engine, const v8::FunctionCallbackInfo<v8::Value>* callInfo,
                           v8::Local<v8::Context> context, ScriptContextPointer parent);
    ~ScriptContextV8Wrapper() override;

    v8::Local<v8::Context> toV8Value() const;

    int argumentCount() const override;
    ScriptValue argument(int index) const override;
    QStringList backtrace() const override;
    int currentLineNumber() const override;
    QString currentFileName() const override;
    ScriptValue callee() const override;
    ScriptEnginePointer engine() const override;
    ScriptFunctionContextPointer functionContext() const override;
    ScriptContextPointer parentContext() const override;
    ScriptValue thisObject() const override;
    ScriptValue throwError(const QString& text) override;
    ScriptValue throwValue(const ScriptValue& value) override;
    bool sharesScopeWith(const ScriptContext& other) const override;

private:
    const v8::FunctionCallbackInfo<v8::Value>* _callInfo{nullptr};
    ScriptEngineV8* _engine;
    v8::Global<v8::Context> _context;
    ScriptContextPointer _parent;
};

// The script function at the top of the V8 stack at the time it is asked.
class ScriptFunctionContextV8Wrapper final : public ScriptFunctionContext {
public:
    ScriptFunctionContextV8Wrapper(ScriptEngineV8* engine, v8::Local<v8::Context> context);
    ~ScriptFunctionContextV8Wrapper() override;

    QString fileName() const override;
    QString functionName() const override;
    int functionType() const override { return 0; }
    int lineNumber() const override;

private:
    ScriptEngineV8* _engine;
    v8::Global<v8::Context> _context;
};

// The context of a Qt property getter or setter: its own this object, the rest from its parent.
class ScriptPropertyContextV8Wrapper final : public ScriptContext {
public:
    // The this object is wrapped only when a getter or setter asks for it.
    // object must stay valid (in a handle scope) for the context's life.
    ScriptPropertyContextV8Wrapper(ScriptEngineV8* engine, v8::Local<v8::Value> object, ScriptContext* parent)
        : _parent(parent), _engine(engine), _object(object) {}

    int argumentCount() const override { return _parent->argumentCount(); }
    ScriptValue argument(int index) const override { return _parent->argument(index); }
    QStringList backtrace() const override { return _parent->backtrace(); }
    int currentLineNumber() const override { return _parent->currentLineNumber(); }
    QString currentFileName() const override { return _parent->currentFileName(); }
    ScriptValue callee() const override { return _parent->callee(); }
    ScriptEnginePointer engine() const override { return _parent->engine(); }
    ScriptFunctionContextPointer functionContext() const override { return _parent->functionContext(); }
    ScriptContextPointer parentContext() const override { return _parent->parentContext(); }
    ScriptValue thisObject() const override;
    ScriptValue throwError(const QString& text) override { return _parent->throwError(text); }
    ScriptValue throwValue(const ScriptValue& value) override { return _parent->throwValue(value); }

private:
    ScriptContext* _parent;
    ScriptEngineV8* _engine;
    v8::Local<v8::Value> _object;
};
