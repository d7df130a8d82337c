#pragma once

// The engine's own handle of a V8 value, and the scope every entry into an engine takes.

#include <atomic>
#include <memory>

#include <QtCore/QMetaType>

#include <v8.h>

class ScriptEngineV8;

// Owns an isolate; the engine and every value handle share it, so the isolate is disposed of only
// when the engine and the last of its values are gone (exception records may outlive the engine).
class V8IsolateHolder {
public:
    V8IsolateHolder();
    ~V8IsolateHolder();
    V8IsolateHolder(const V8IsolateHolder&) = delete;
    V8IsolateHolder& operator=(const V8IsolateHolder&) = delete;
    v8::Isolate* isolate() const { return _isolate; }
    // False once the engine that made the isolate is destroyed.
    bool engineAlive() const { return _engineAlive.load(); }
    void setEngineAlive(bool alive) { _engineAlive.store(alive); }

private:
    std::atomic<bool> _engineAlive{true};
    v8::ArrayBuffer::Allocator* _allocator;
    v8::Isolate* _isolate;
};

// A V8 value kept outside any handle scope. Copies share one persistent handle (the value never
// changes), which is disposed of under the isolate's locker when the last copy goes.
class V8ScriptValue {
public:
    V8ScriptValue() = default;
    V8ScriptValue(ScriptEngineV8* engine, v8::Local<v8::Value> value);

    // Needs a handle scope of the engine's isolate.
    v8::Local<v8::Value> constGet() const;
    ScriptEngineV8* getEngine() const { return _engine; }
    v8::Isolate* getIsolate() const;
    bool isEmpty() const { return !_value; }
    // False when the engine is gone (the value may then only be released).
    bool engineAlive() const;

private:
    ScriptEngineV8* _engine{nullptr};
    std::shared_ptr<v8::Global<v8::Value>> _value;
};
Q_DECLARE_METATYPE(V8ScriptValue)

// Locker, isolate, handle scope and the engine's current context, taken in that order and left in
// reverse: the discipline of every entry into an engine from outside a V8 callback.
class V8EngineScope {
public:
    explicit V8EngineScope(ScriptEngineV8* engine);
    V8EngineScope(const V8EngineScope&) = delete;
    V8EngineScope& operator=(const V8EngineScope&) = delete;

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

// Locker and isolate only: for work that needs no script context.
class V8IsolateScope {
public:
    explicit V8IsolateScope(v8::Isolate* isolate) : _locker(isolate), _isolateScope(isolate) {}

private:
    v8::Locker _locker;
    v8::Isolate::Scope _isolateScope;
};

// Keeps the engine's context stack in step with the context V8 is running in, for one callback.
class ContextScopeV8 {
public:
    explicit ContextScopeV8(ScriptEngineV8* engine);
    ~ContextScopeV8();
    ContextScopeV8(const ContextScopeV8&) = delete;
    ContextScopeV8& operator=(const ContextScopeV8&) = delete;

private:
    ScriptEngineV8* _engine;
    bool _pushed{false};
};

// Text of a V8 value, decoded from UTF-8; a null QString when the conversion throws.
QString v8ToQString(v8::Isolate* isolate, v8::Local<v8::Value> value);
v8::Local<v8::String> v8String(v8::Isolate* isolate, const QString& text);

// Makes a new Error with that message the isolate's pending exception.
void v8ThrowError(v8::Isolate* isolate, const QString& text);
