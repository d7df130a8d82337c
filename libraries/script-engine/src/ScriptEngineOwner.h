#pragma once

// What an engine asks of the one who owns it (the script manager): error reports, unhandled
// exceptions and the "Script" object of closure evaluations.

#include <memory>

class QObject;
class QString;
class ScriptEngine;
class ScriptException;

class ScriptEngineOwner {
public:
    virtual ~ScriptEngineOwner() = default;
    virtual void logScriptError(const QString& message, const QString& fileName, int lineNumber) = 0;
    virtual void unhandledException(const std::shared_ptr<ScriptException>& exception) = 0;
    // A new "Script" object for a closure evaluation, owned (Qt parent) by the owner; null for none.
    virtual QObject* newClosureScriptObject(ScriptEngine* engine) = 0;
    // The owner as an object (the script manager), for natives that serve it; null for none.
    virtual QObject* ownerObject() { return nullptr; }
};
