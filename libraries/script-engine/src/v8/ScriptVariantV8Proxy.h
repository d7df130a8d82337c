#pragma once

// A QVariant seen by scripts through the members of a prototype QObject.

#include <QtCore/QString>
#include <QtCore/QVariant>

#include "V8Types.h"

class ScriptEngineV8;
class ScriptObjectV8Proxy;

class ScriptVariantV8Proxy final {
public:
    ScriptVariantV8Proxy(ScriptEngineV8* engine, const QVariant& variant, const V8ScriptValue& prototype,
                         ScriptObjectV8Proxy* proto);
    ~ScriptVariantV8Proxy();

    static V8ScriptValue newVariant(ScriptEngineV8* engine, const QVariant& variant, const V8ScriptValue& prototype);
    static ScriptVariantV8Proxy* unwrapProxy(v8::Isolate* isolate, v8::Local<v8::Value> value);
    static QVariant unwrap(v8::Isolate* isolate, v8::Local<v8::Value> value);
    static QVariant* unwrapVariantPointer(v8::Isolate* isolate, v8::Local<v8::Value> value);

    QString name() const { return _name; }
    V8ScriptValue prototype() const { return _prototype; }

    static void v8Get(v8::Local<v8::Name> name, const v8::PropertyCallbackInfo<v8::Value>& info);
    static void v8Set(v8::Local<v8::Name> name, v8::Local<v8::Value> value,
                      const v8::PropertyCallbackInfo<v8::Value>& info);
    static void v8GetPropertyNames(const v8::PropertyCallbackInfo<v8::Array>& info);

private:
    static void weakHandleCallback(const v8::WeakCallbackInfo<ScriptVariantV8Proxy>& info);
    static void secondPassCallback(const v8::WeakCallbackInfo<ScriptVariantV8Proxy>& info);

    ScriptEngineV8* _engine;
    QVariant _variant;
    V8ScriptValue _prototype;
    ScriptObjectV8Proxy* _proto;
    QString _name;
    v8::Global<v8::Object> _innerObject;
    v8::Global<v8::Object> _v8Object;
};
