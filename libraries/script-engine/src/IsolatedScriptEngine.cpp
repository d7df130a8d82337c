// A script engine without a script manager, on a thread of its own.

#include "IsolatedScriptEngine.h"

#include <QtCore/QThread>

#include "ScriptEngine.h"

IsolatedScriptEngine::IsolatedScriptEngine() {
    std::lock_guard<std::mutex> lock(mutex);
    engine = newScriptEngine();
    thread = std::make_shared<QThread>();
    engine->setThread(thread.get());
    thread->start(QThread::InheritPriority);
}

IsolatedScriptEngine::~IsolatedScriptEngine() {
    std::lock_guard<std::mutex> lock(mutex);
    if (engine) {
        if (thread) {
            thread->quit();
            thread->wait();
        }
        engine.reset();
    }
    thread.reset();
}
