#pragma once

// Warm module requires answered inside V8: a module required again from the same file is handed
// back from the native callback itself, before any argument conversion or native call is made.

#include <functional>
#include <vector>

#include <QtCore/QMetaMethod>
#include <QtCore/QString>

#include <v8.h>

class ScriptEngineV8;
class ScriptValue;

class WarmRequireV8 {
public:
    explicit WarmRequireV8(ScriptEngineV8* engine) : _engine(engine) {}
    ~WarmRequireV8();
    WarmRequireV8(const WarmRequireV8&) = delete;
    WarmRequireV8& operator=(const WarmRequireV8&) = delete;

    void setMethod(const QMetaMethod& method) { _method = method; }
    bool isMethod(const QList<QMetaMethod>& metas) const {
        return _method.isValid() && metas.size() == 1 && metas.first() == _method;
    }
    // Called from the require that just found `module` in `cache`, inside its native call.
    void remember(const QString& callerFile, const QString& moduleId, const QString& modulePath,
                  const ScriptValue& jsRequire, const ScriptValue& cache, const ScriptValue& module,
                  std::function<bool()> stillAllowed);
    void forget();
    // True when the call was answered; false leaves it to the native method, untouched.
    bool answer(const v8::FunctionCallbackInfo<v8::Value>& info);

private:
    struct Entry {
        // Everything the native require would read on the way to the same module.
        v8::Global<v8::Context> context;
        v8::Global<v8::Value> script;
        v8::Global<v8::Object> require;
        v8::Global<v8::Object> cache;
        v8::Global<v8::String> caller;
        v8::Global<v8::String> path;
        v8::Global<v8::Value> module;
        std::function<bool()> stillAllowed;
    };
    // The script name of the innermost frame of the running context, or an empty handle.
    v8::Local<v8::String> callerName(v8::Isolate* isolate);

    ScriptEngineV8* _engine;
    QMetaMethod _method;
    // Caller file name -> (module id -> index into _entries).
    v8::Global<v8::Map> _byCaller;
    std::vector<Entry> _entries;
    // Moves whenever entries change: script getters run while an entry is checked may change them.
    quint64 _generation{0};
    v8::Global<v8::String> _scriptName;
    v8::Global<v8::String> _cacheName;
    v8::Global<v8::String> _exportsName;
};
