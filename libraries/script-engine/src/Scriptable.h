#pragma once

// Lets a native object called from script find the context and engine of the call it serves.

#include <memory>

class ScriptContext;
class ScriptEngine;

class Scriptable {
public:
    // The context of the native call running on this thread; null outside one.
    static ScriptContext* context();
    static std::shared_ptr<ScriptEngine> engine();
    // Returns the previous context, for the caller to put back.
    static ScriptContext* setContext(ScriptContext* context);
};

// Makes a context current for a scope and puts the previous one back; guards nest.
class ScriptContextGuard {
public:
    explicit ScriptContextGuard(ScriptContext* context) : _previous(Scriptable::setContext(context)) {}
    ~ScriptContextGuard() { Scriptable::setContext(_previous); }
    ScriptContextGuard(const ScriptContextGuard&) = delete;
    ScriptContextGuard& operator=(const ScriptContextGuard&) = delete;

private:
    ScriptContext* _previous;
};
