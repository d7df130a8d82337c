// Warm module requires answered inside V8, checked against everything the native require reads.

#include "WarmRequireV8.h"

#include <QtCore/QThread>

#include "../ScriptEngineLogging.h"
#include "../ScriptValue.h"
#include "ScriptEngineV8.h"
#include "ScriptValueV8Wrapper.h"

WarmRequireV8::~WarmRequireV8() {
    forget();
    V8IsolateScope isolateScope(_engine->getIsolate());
    _scriptName.Reset();
    _cacheName.Reset();
    _exportsName.Reset();
}

void WarmRequireV8::forget() {
    V8IsolateScope isolateScope(_engine->getIsolate());
    ++_generation;
    _entries.clear();
    _byCaller.Reset();
}

v8::Local<v8::String> WarmRequireV8::callerName(v8::Isolate* isolate) {
    v8::Local<v8::StackTrace> stack = v8::StackTrace::CurrentStackTrace(isolate, 1, v8::StackTrace::kScriptName);
    if (stack->GetFrameCount() < 1) {
        return v8::Local<v8::String>();
    }
    v8::Local<v8::String> name = stack->GetFrame(isolate, 0)->GetScriptNameOrSourceURL();
    return name.IsEmpty() || name->Length() == 0 ? v8::Local<v8::String>() : name;
}

void WarmRequireV8::remember(const QString& callerFile, const QString& moduleId, const QString& modulePath,
                             const ScriptValue& jsRequire, const ScriptValue& cache, const ScriptValue& module,
                             std::function<bool()> stillAllowed) {
    // answer() would decline every call then: nothing to keep, and nothing to pay per require.
    if (scriptengine_module().isDebugEnabled()) {
        return;
    }
    V8EngineScope scope(_engine);
    v8::Isolate* isolate = scope.isolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    if (!_engine->runsAlone(context)) {
        return;
    }
    v8::Local<v8::String> caller = callerName(isolate);
    if (caller.IsEmpty() || v8ToQString(isolate, caller) != callerFile) {
        return;
    }
    const v8::Local<v8::Value> requireValue = ScriptValueV8Wrapper::fullUnwrap(_engine, jsRequire).constGet();
    const v8::Local<v8::Value> cacheValue = ScriptValueV8Wrapper::fullUnwrap(_engine, cache).constGet();
    const v8::Local<v8::Value> moduleValue = ScriptValueV8Wrapper::fullUnwrap(_engine, module).constGet();
    if (requireValue.IsEmpty() || !requireValue->IsObject() || cacheValue.IsEmpty() || !cacheValue->IsObject() ||
        moduleValue.IsEmpty() || !moduleValue->IsObject()) {
        return;
    }
    if (_scriptName.IsEmpty()) {
        _scriptName.Reset(isolate, v8String(isolate, QStringLiteral("Script")));
        _cacheName.Reset(isolate, v8String(isolate, QStringLiteral("cache")));
        _exportsName.Reset(isolate, v8String(isolate, QStringLiteral("exports")));
    }
    v8::TryCatch tryCatch(isolate);
    v8::Local<v8::Value> script;
    if (!context->Global()->Get(context, _scriptName.Get(isolate)).ToLocal(&script)) {
        return;
    }
    if (_byCaller.IsEmpty()) {
        _byCaller.Reset(isolate, v8::Map::New(isolate));
    }
    v8::Local<v8::Map> byCaller = _byCaller.Get(isolate);
    v8::Local<v8::Value> found;
    v8::Local<v8::Map> byId;
    if (byCaller->Get(context, caller).ToLocal(&found) && found->IsMap()) {
        byId = found.As<v8::Map>();
    } else {
        byId = v8::Map::New(isolate);
        if (byCaller->Set(context, caller, byId).IsEmpty()) {
            return;
        }
    }
    const v8::Local<v8::String> id = v8String(isolate, moduleId);
    size_t index = _entries.size();
    if (byId->Get(context, id).ToLocal(&found) && found->IsUint32()) {
        index = found.As<v8::Uint32>()->Value();
    } else {
        if (byId->Set(context, id, v8::Integer::NewFromUnsigned(isolate, static_cast<uint32_t>(index))).IsEmpty()) {
            return;
        }
        _entries.emplace_back();
    }
    ++_generation;
    Entry& entry = _entries[index];
    entry.context.Reset(isolate, context);
    entry.script.Reset(isolate, script);
    entry.require.Reset(isolate, requireValue.As<v8::Object>());
    entry.cache.Reset(isolate, cacheValue.As<v8::Object>());
    entry.caller.Reset(isolate, caller);
    entry.path.Reset(isolate, v8String(isolate, modulePath));
    entry.module.Reset(isolate, moduleValue);
    entry.stillAllowed = std::move(stillAllowed);
}

bool WarmRequireV8::answer(const v8::FunctionCallbackInfo<v8::Value>& info) {
    if (_entries.empty() || info.Length() < 1 || !info[0]->IsString()) {
        return false;
    }
    // The native require logs each call; and a pending exception makes it return null.
    if (scriptengine_module().isDebugEnabled() || _engine->hasUncaughtException() ||
        _engine->thread() != QThread::currentThread()) {
        return false;
    }
    v8::Isolate* isolate = info.GetIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    if (!_engine->runsAlone(context)) {
        return false;
    }
    v8::Local<v8::String> caller = callerName(isolate);
    if (caller.IsEmpty()) {
        return false;
    }
    // Getters of script objects may throw: the native call then meets the same throw.
    v8::TryCatch tryCatch(isolate);
    v8::Local<v8::Value> found;
    if (!_byCaller.Get(isolate)->Get(context, caller).ToLocal(&found) || !found->IsMap() ||
        !found.As<v8::Map>()->Get(context, info[0]).ToLocal(&found) || !found->IsUint32()) {
        return false;
    }
    const size_t index = found.As<v8::Uint32>()->Value();
    const Entry& entry = _entries[index];
    if (entry.context != context) {
        return false;
    }
    const quint64 generation = _generation;
    const v8::Local<v8::Value> script = entry.script.Get(isolate);
    const v8::Local<v8::Object> require = entry.require.Get(isolate);
    const v8::Local<v8::Object> cache = entry.cache.Get(isolate);
    const v8::Local<v8::String> path = entry.path.Get(isolate);
    const v8::Local<v8::Value> module = entry.module.Get(isolate);
    // The native require reads Script.require.cache[path]; its parent is cache[caller], none here.
    v8::Local<v8::Value> value;
    if (!context->Global()->Get(context, _scriptName.Get(isolate)).ToLocal(&value) || value != script ||
        !require->Get(context, _cacheName.Get(isolate)).ToLocal(&value) || value != cache ||
        !cache->Get(context, path).ToLocal(&value) || value != module || !cache->Get(context, caller).ToLocal(&value) ||
        value->IsObject()) {
        return false;
    }
    if (_generation != generation || !_entries[index].stillAllowed || !_entries[index].stillAllowed()) {
        return false;
    }
    if (!module.As<v8::Object>()->Get(context, _exportsName.Get(isolate)).ToLocal(&value)) {
        return false;
    }
    info.GetReturnValue().Set(value);
    return true;
}
