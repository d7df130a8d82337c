// The per-thread context of the native call in progress.

#include "Scriptable.h"

#include "ScriptContext.h"

static thread_local ScriptContext* currentContext = nullptr;

ScriptContext* Scriptable::context() {
    return currentContext;
}

std::shared_ptr<ScriptEngine> Scriptable::engine() {
    return currentContext ? currentContext->engine() : std::shared_ptr<ScriptEngine>();
}

ScriptContext* Scriptable::setContext(ScriptContext* context) {
    ScriptContext* previous = currentContext;
    currentContext = context;
    return previous;
}
