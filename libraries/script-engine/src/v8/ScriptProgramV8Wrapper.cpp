// A script text of a V8 engine, compiled once.

#include "ScriptProgramV8Wrapper.h"

#include "../ScriptEngineLogging.h"
#include "ScriptEngineV8.h"

ScriptProgramV8Wrapper* ScriptProgramV8Wrapper::unwrap(const ScriptProgramPointer& value) {
    return dynamic_cast<ScriptProgramV8Wrapper*>(value.get());
}

ScriptProgramV8Wrapper::~ScriptProgramV8Wrapper() {
    if (!_script.IsEmpty()) {
        V8IsolateScope scope(_engine->getIsolate());
        _script.Reset();
    }
}

bool ScriptProgramV8Wrapper::compile() {
    if (_isCompiled) {
        return true;
    }
    V8EngineScope scope(_engine);
    v8::Isolate* isolate = scope.isolate();
    v8::TryCatch tryCatch(isolate);
    v8::ScriptOrigin origin(isolate, v8String(isolate, _url));
    v8::ScriptCompiler::Source source(v8String(isolate, _source), origin);
    v8::Local<v8::Script> script;
    if (v8::ScriptCompiler::Compile(scope.context(), &source).ToLocal(&script)) {
        qCDebug(scriptengine_v8).noquote() << "Script compilation successful: " + _url;
        _compileResult = ScriptSyntaxCheckResultV8Wrapper(ScriptSyntaxCheckResult::Valid, 0, 0, QString(), QString());
        _script.Reset(isolate, script);
        _isCompiled = true;
        return true;
    }
    qCDebug(scriptengine_v8).noquote() << "Script compilation failed: " + _url;
    const QString message = v8ToQString(isolate, tryCatch.Exception());
    int line = 0;
    int column = 0;
    if (!tryCatch.Message().IsEmpty()) {
        line = tryCatch.Message()->GetLineNumber(scope.context()).FromMaybe(0);
        column = tryCatch.Message()->GetStartColumn(scope.context()).FromMaybe(0);
    }
    QString backtrace;
    v8::Local<v8::Value> stack;
    if (tryCatch.StackTrace(scope.context()).ToLocal(&stack) && stack->IsString()) {
        backtrace = v8ToQString(isolate, stack).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    }
    _compileResult = ScriptSyntaxCheckResultV8Wrapper(ScriptSyntaxCheckResult::Error, column, line, message, backtrace);
    return false;
}

v8::Local<v8::Script> ScriptProgramV8Wrapper::compiledScript() const {
    return _script.Get(_engine->getIsolate());
}

ScriptSyntaxCheckResultPointer ScriptProgramV8Wrapper::checkSyntax() {
    if (!_isCompiled) {
        compile();
    }
    return std::make_shared<ScriptSyntaxCheckResultV8Wrapper>(_compileResult);
}
