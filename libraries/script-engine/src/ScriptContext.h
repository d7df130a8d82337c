#pragma once

// The context of a running native call or script frame, and the description of a stack frame.

#include <memory>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "ScriptValue.h"

class ScriptContext;
class ScriptFunctionContext;
using ScriptContextPointer = std::shared_ptr<ScriptContext>;
using ScriptFunctionContextPointer = std::shared_ptr<ScriptFunctionContext>;

class ScriptFunctionContext {
public:
    virtual ~ScriptFunctionContext() = default;
    virtual QString fileName() const = 0;
    virtual QString functionName() const = 0;
    virtual int functionType() const = 0;
    virtual int lineNumber() const = 0;
};

// File and function names of frames come from the script itself (a "//# sourceURL=" comment renames
// its frames), so they describe, for logs and messages, and never decide what a script may do.
class ScriptContext {
public:
    virtual int argumentCount() const = 0;
    virtual ScriptValue argument(int index) const = 0;
    virtual QStringList backtrace() const = 0;
    virtual int currentLineNumber() const = 0;
    virtual QString currentFileName() const = 0;
    virtual ScriptValue callee() const = 0;
    virtual ScriptEnginePointer engine() const = 0;
    virtual ScriptFunctionContextPointer functionContext() const = 0;
    virtual ScriptContextPointer parentContext() const = 0;
    virtual ScriptValue thisObject() const = 0;
    virtual ScriptValue throwError(const QString& text) = 0;
    virtual ScriptValue throwValue(const ScriptValue& value) = 0;
    // Whether both frames see the stack from one scope, so that their function contexts describe the
    // same frame; false when the engine can't tell.
    virtual bool sharesScopeWith(const ScriptContext&) const { return false; }
    virtual ~ScriptContext() = default;
};
