// A QVariant seen by scripts through the members of a prototype QObject.

#include "ScriptVariantV8Proxy.h"

#include <QtCore/QMutexLocker>

#include "../ScriptEngineLogging.h"
#include "ScriptEngineV8.h"
#include "ScriptObjectV8Proxy.h"

ScriptVariantV8Proxy::ScriptVariantV8Proxy(ScriptEngineV8* engine, const QVariant& variant,
                                           const V8ScriptValue& prototype, ScriptObjectV8Proxy* proto)
    : _engine(engine), _variant(variant), _prototype(prototype), _proto(proto),
      _name(QString::fromLatin1(variant.typeName())) {
    V8EngineScope scope(engine);
    v8::Local<v8::Object> inner = engine->getVariantDataTemplate()->NewInstance(scope.context()).ToLocalChecked();
    inner->SetAlignedPointerInInternalField(0, reinterpret_cast<void*>(ScriptV8Tags::VARIANT_VALUE));
    inner->SetAlignedPointerInInternalField(1, this);
    _innerObject.Reset(scope.isolate(), inner);
    QMutexLocker lock(&engine->_proxySetLock);
    engine->_variantProxySet.insert(this);
}

ScriptVariantV8Proxy::~ScriptVariantV8Proxy() {
    {
        QMutexLocker lock(&_engine->_proxySetLock);
        _engine->_variantProxySet.remove(this);
    }
    V8IsolateScope isolateScope(_engine->getIsolate());
    _innerObject.Reset();
    _v8Object.Reset();
}

V8ScriptValue ScriptVariantV8Proxy::newVariant(ScriptEngineV8* engine, const QVariant& variant,
                                               const V8ScriptValue& prototype) {
    qDebug() << "ScriptVariantV8Proxy::newVariant";
    V8EngineScope scope(engine);
    ScriptObjectV8Proxy* proto = ScriptObjectV8Proxy::unwrapProxy(scope.isolate(), prototype.constGet());
    if (!proto) {
        return V8ScriptValue(engine, v8::Undefined(scope.isolate()));
    }
    auto* proxy = new ScriptVariantV8Proxy(engine, variant, prototype, proto);
    v8::Local<v8::Object> object = engine->getVariantProxyTemplate()->NewInstance(scope.context()).ToLocalChecked();
    object->SetAlignedPointerInInternalField(0, reinterpret_cast<void*>(ScriptV8Tags::VARIANT_PROXY));
    object->SetAlignedPointerInInternalField(1, proxy);
    // Freed with its script object, inner object included.
    proxy->_v8Object.Reset(scope.isolate(), object);
    proxy->_v8Object.SetWeak(proxy, weakHandleCallback, v8::WeakCallbackType::kParameter);
    return V8ScriptValue(engine, object);
}

void ScriptVariantV8Proxy::weakHandleCallback(const v8::WeakCallbackInfo<ScriptVariantV8Proxy>& info) {
    info.GetParameter()->_v8Object.Reset();
    info.SetSecondPassCallback(secondPassCallback);
}

void ScriptVariantV8Proxy::secondPassCallback(const v8::WeakCallbackInfo<ScriptVariantV8Proxy>& info) {
    delete info.GetParameter();
}

ScriptVariantV8Proxy* ScriptVariantV8Proxy::unwrapProxy(v8::Isolate*, v8::Local<v8::Value> value) {
    if (value.IsEmpty() || !value->IsObject()) {
        return nullptr;
    }
    v8::Local<v8::Object> object = value.As<v8::Object>();
    if (object->InternalFieldCount() != 2 ||
        object->GetAlignedPointerFromInternalField(0) != reinterpret_cast<void*>(ScriptV8Tags::VARIANT_PROXY)) {
        return nullptr;
    }
    return static_cast<ScriptVariantV8Proxy*>(object->GetAlignedPointerFromInternalField(1));
}

QVariant ScriptVariantV8Proxy::unwrap(v8::Isolate* isolate, v8::Local<v8::Value> value) {
    ScriptVariantV8Proxy* proxy = unwrapProxy(isolate, value);
    return proxy ? proxy->_variant : QVariant();
}

QVariant* ScriptVariantV8Proxy::unwrapVariantPointer(v8::Isolate*, v8::Local<v8::Value> value) {
    if (value.IsEmpty() || !value->IsObject()) {
        return nullptr;
    }
    v8::Local<v8::Object> object = value.As<v8::Object>();
    if (object->InternalFieldCount() != 2 ||
        object->GetAlignedPointerFromInternalField(0) != reinterpret_cast<void*>(ScriptV8Tags::VARIANT_VALUE)) {
        return nullptr;
    }
    return &static_cast<ScriptVariantV8Proxy*>(object->GetAlignedPointerFromInternalField(1))->_variant;
}

void ScriptVariantV8Proxy::v8Get(v8::Local<v8::Name> name, const v8::PropertyCallbackInfo<v8::Value>& info) {
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope handleScope(isolate);
    ScriptVariantV8Proxy* proxy = unwrapProxy(isolate, info.Holder());
    if (!proxy) {
        qCDebug(scriptengine_v8).noquote() << "Proxy object not found when getting: " << v8ToQString(isolate, name);
        return;
    }
    // The prototype proxy goes when its object does; look it up each time.
    ScriptObjectV8Proxy* proto = ScriptObjectV8Proxy::unwrapProxy(isolate, proxy->_prototype.constGet());
    ContextScopeV8 contextGuard(proxy->_engine);
    V8ScriptValue inner(proxy->_engine, proxy->_innerObject.Get(isolate));
    int id = 0;
    if (proto && name->IsString() && proto->findMember(inner, name, ScriptObjectV8Proxy::HandlesReadAccess, &id)) {
        V8ScriptValue value = proto->memberValue(inner, name, id);
        if (!value.isEmpty()) {
            info.GetReturnValue().Set(value.constGet());
        }
        return;
    }
    qCDebug(scriptengine_v8).noquote() << "Value not found: " << v8ToQString(isolate, name);
}

void ScriptVariantV8Proxy::v8Set(v8::Local<v8::Name> name, v8::Local<v8::Value> value,
                                 const v8::PropertyCallbackInfo<v8::Value>& info) {
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope handleScope(isolate);
    ScriptVariantV8Proxy* proxy = unwrapProxy(isolate, info.Holder());
    if (!proxy) {
        qCDebug(scriptengine_v8).noquote() << "Proxy object not found when setting: " << v8ToQString(isolate, name);
        return;
    }
    ScriptObjectV8Proxy* proto = ScriptObjectV8Proxy::unwrapProxy(isolate, proxy->_prototype.constGet());
    ContextScopeV8 contextGuard(proxy->_engine);
    V8ScriptValue inner(proxy->_engine, proxy->_innerObject.Get(isolate));
    int id = 0;
    if (proto && name->IsString() && proto->findMember(inner, name, ScriptObjectV8Proxy::HandlesWriteAccess, &id)) {
        proto->setMemberValue(inner, name, id, value);
        info.GetReturnValue().Set(value);
        return;
    }
    qCDebug(scriptengine_v8).noquote() << "Set failed: " << v8ToQString(isolate, name);
}

void ScriptVariantV8Proxy::v8GetPropertyNames(const v8::PropertyCallbackInfo<v8::Array>& info) {
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope handleScope(isolate);
    ScriptVariantV8Proxy* proxy = unwrapProxy(isolate, info.Holder());
    ScriptObjectV8Proxy* proto =
        proxy ? ScriptObjectV8Proxy::unwrapProxy(isolate, proxy->_prototype.constGet()) : nullptr;
    if (!proto) {
        qCDebug(scriptengine_v8).noquote()
            << "ScriptObjectV8Proxy::v8GetPropertyNames: Proxy object not found when listing";
        return;
    }
    info.GetReturnValue().Set(proto->getPropertyNames());
}
