#pragma once

// A script text of a V8 engine, compiled once, with the result of its last compilation.

#include "../ScriptProgram.h"
#include "V8Types.h"

class ScriptEngineV8;

class ScriptSyntaxCheckResultV8Wrapper final : public ScriptSyntaxCheckResult {
public:
    ScriptSyntaxCheckResultV8Wrapper() = default;
    ScriptSyntaxCheckResultV8Wrapper(int state, int column, int line, QString message, QString backtrace)
        : _errorColumnNumber(column), _errorLineNumber(line), _errorMessage(std::move(message)),
          _errorBacktrace(std::move(backtrace)), _state(state) {}

    int errorColumnNumber() const override { return _errorColumnNumber; }
    int errorLineNumber() const override { return _errorLineNumber; }
    QString errorMessage() const override { return _errorMessage; }
    QString errorBacktrace() const override { return _errorBacktrace; }
    int state() const override { return _state; }

private:
    int _errorColumnNumber{0};
    int _errorLineNumber{0};
    QString _errorMessage{QStringLiteral("Not compiled")};
    QString _errorBacktrace;
    int _state{Error};
};

class ScriptProgramV8Wrapper final : public ScriptProgram {
public:
    ScriptProgramV8Wrapper(ScriptEngineV8* engine, QString source, QString url)
        : _engine(engine), _source(std::move(source)), _url(std::move(url)) {}
    ~ScriptProgramV8Wrapper() override;

    static ScriptProgramV8Wrapper* unwrap(const ScriptProgramPointer& value);
    bool compile();
    // The compiled script; needs a handle scope and a successful compile().
    v8::Local<v8::Script> compiledScript() const;

    ScriptSyntaxCheckResultPointer checkSyntax() override;
    QString fileName() const override { return _url; }
    QString sourceCode() const override { return _source; }

private:
    ScriptEngineV8* _engine;
    QString _source;
    QString _url;
    v8::Global<v8::Script> _script;
    bool _isCompiled{false};
    ScriptSyntaxCheckResultV8Wrapper _compileResult;
};
