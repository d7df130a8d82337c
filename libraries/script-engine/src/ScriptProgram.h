#pragma once

// A script text with its file name, compiled at most once, and the result of its syntax check.

#include <memory>

#include <QtCore/QMetaType>
#include <QtCore/QString>

class ScriptProgram;
class ScriptSyntaxCheckResult;
using ScriptProgramPointer = std::shared_ptr<ScriptProgram>;
using ScriptSyntaxCheckResultPointer = std::shared_ptr<ScriptSyntaxCheckResult>;

class ScriptSyntaxCheckResult {
public:
    enum State { Error = 0, Intermediate = 1, Valid = 2 };
    virtual ~ScriptSyntaxCheckResult() = default;
    virtual int errorColumnNumber() const = 0;
    virtual int errorLineNumber() const = 0;
    virtual QString errorMessage() const = 0;
    virtual QString errorBacktrace() const = 0;
    virtual int state() const = 0;
};

class ScriptProgram {
public:
    virtual ~ScriptProgram() = default;
    virtual ScriptSyntaxCheckResultPointer checkSyntax() = 0;
    virtual QString fileName() const = 0;
    virtual QString sourceCode() const = 0;
};

Q_DECLARE_METATYPE(ScriptProgramPointer)
