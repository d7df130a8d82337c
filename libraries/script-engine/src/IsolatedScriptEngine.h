#pragma once

// A script engine without a script manager, on a thread of its own; users hold its mutex while
// they use it (entity property conversions outside any script).

#include <memory>
#include <mutex>

class QThread;
class ScriptEngine;

class IsolatedScriptEngine {
public:
    IsolatedScriptEngine();
    ~IsolatedScriptEngine();
    IsolatedScriptEngine(const IsolatedScriptEngine&) = delete;
    IsolatedScriptEngine& operator=(const IsolatedScriptEngine&) = delete;

    std::mutex mutex;
    std::shared_ptr<ScriptEngine> engine;
    std::shared_ptr<QThread> thread;
};
