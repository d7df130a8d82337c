// Makes a QObject visible to scripts; the registry of one proxy per engine and object.

#include "ScriptObjectV8Proxy.h"

#include <QtCore/QMetaProperty>
#include <QtCore/QMutexLocker>
#include <QtCore/QPair>

#include "../ScriptEngineLogging.h"
#include "../Scriptable.h"
#include "ScriptContextV8Wrapper.h"
#include "ScriptEngineV8.h"
#include "ScriptMethodV8Proxy.h"
#include "ScriptSignalV8Proxy.h"
#include "ScriptValueV8Wrapper.h"

namespace {

void* tagPointer(quintptr tag) {
    return reinterpret_cast<void*>(tag);
}

} // namespace

ScriptObjectV8Proxy::ScriptObjectV8Proxy(ScriptEngineV8* engine, QObject* object, bool ownsObject,
                                         ScriptEngine::QObjectWrapOptions options)
    : _engine(engine), _wrapOptions(options),
      _members(ProxyMemberTable::forClass(object ? object->metaObject() : nullptr, options)), _props(_members->props),
      _methods(_members->methods), _signals(_members->signalEntries), _ownsObject(ownsObject), _object(object) {
    investigate();
}

ScriptObjectV8Proxy::~ScriptObjectV8Proxy() {
    for (ScriptSignalV8Proxy* signal : liveSignals()) {
        signal->dropAllConnections();
    }
    {
        V8IsolateScope isolateScope(_engine->getIsolate());
        v8::HandleScope handleScope(_engine->getIsolate());
        if (!_v8Object.IsEmpty()) {
            // Scripts may still hold the object: later accesses find no proxy instead of this one.
            _v8Object.Get(_engine->getIsolate())
                ->SetAlignedPointerInInternalField(0, tagPointer(ScriptV8Tags::OBJECT_PROXY_DELETED));
            _v8Object.Reset();
        }
    }
    if (_object) {
        if (_ownsObject) {
            _object->deleteLater();
        } else {
            qCDebug(scriptengine_v8).noquote() << "Deleting object proxy: " + _object->objectName();
        }
    }
}

QList<ScriptSignalV8Proxy*> ScriptObjectV8Proxy::liveSignals() const {
    QList<ScriptSignalV8Proxy*> result;
    for (const QPointer<ScriptSignalV8Proxy>& signal : _signalInstances) {
        if (signal) {
            result.append(signal.data());
        }
    }
    return result;
}

QString ScriptObjectV8Proxy::name() const {
    return _object ? _object->objectName() : QString();
}

V8ScriptValue ScriptObjectV8Proxy::scriptObject() const {
    v8::Isolate* isolate = _engine->getIsolate();
    if (_v8Object.IsEmpty()) {
        return V8ScriptValue();
    }
    return V8ScriptValue(_engine, _v8Object.Get(isolate));
}

V8ScriptValue ScriptObjectV8Proxy::newQObject(ScriptEngineV8* engine, QObject* object,
                                              ScriptEngine::ValueOwnership ownership,
                                              ScriptEngine::QObjectWrapOptions options) {
    V8EngineScope scope(engine);
    if (!object) {
        return V8ScriptValue(engine, v8::Null(scope.isolate()));
    }
    // An entry whose object is gone (destroyed on another thread, handler still queued) or whose
    // script object was collected is absent: a new object at that address gets a proxy of its own.
    auto liveProxy = [engine, object]() -> std::shared_ptr<ScriptObjectV8Proxy> {
        auto found = engine->_qobjectWrapperMap.constFind(object);
        if (found == engine->_qobjectWrapperMap.constEnd()) {
            return nullptr;
        }
        std::shared_ptr<ScriptObjectV8Proxy> proxy = found->lock();
        if (!proxy || proxy->_object.data() != object || proxy->_v8Object.IsEmpty()) {
            return nullptr;
        }
        return proxy;
    };
    {
        QMutexLocker lock(&engine->_qobjectWrapperMapProtect);
        if (std::shared_ptr<ScriptObjectV8Proxy> existing = liveProxy()) {
            return existing->scriptObject();
        }
    }
    bool owns = false;
    switch (ownership) {
    case ScriptEngine::QtOwnership:
        break;
    case ScriptEngine::ScriptOwnership:
        owns = true;
        break;
    case ScriptEngine::AutoOwnership:
        owns = !object->parent();
        break;
    default:
        qCCritical(scriptengine_v8).noquote()
            << "Wrong ScriptEngine::ValueOwnership value: " << static_cast<int>(ownership);
        break;
    }
    auto proxy = std::make_shared<ScriptObjectV8Proxy>(engine, object, owns, options);
    std::shared_ptr<ScriptObjectV8Proxy> stale;
    {
        QMutexLocker lock(&engine->_qobjectWrapperMapProtect);
        if (std::shared_ptr<ScriptObjectV8Proxy> existing = liveProxy()) {
            // Lost a race: the new proxy goes without touching the object.
            proxy->_ownsObject = false;
            return existing->scriptObject();
        }
        stale = engine->_qobjectWrapperMapV8.value(object);
        engine->_qobjectWrapperMap.insert(object, proxy);
        engine->_qobjectWrapperMapV8.insert(object, proxy);
    }
    if (stale && stale->_object.data() == object) {
        // Its script object was collected and the object is about to be deleted: nothing owns it now.
        stale->_ownsObject = false;
    }
    stale.reset();
    QPointer<ScriptEngineV8> engineGuard(engine);
    QObject::connect(object, &QObject::destroyed, engine, [engineGuard, object] {
        if (!engineGuard || engineGuard->isShuttingDown()) {
            return;
        }
        ScriptEngineV8* engine = engineGuard.data();
        std::shared_ptr<ScriptObjectV8Proxy> proxy;
        {
            QMutexLocker lock(&engine->_qobjectWrapperMapProtect);
            proxy = engine->_qobjectWrapperMapV8.value(object);
        }
        if (!proxy || proxy->_object) {
            // Already replaced by the proxy of a new object at the same address.
            return;
        }
        for (ScriptSignalV8Proxy* signal : proxy->liveSignals()) {
            signal->dropAllConnections();
        }
        {
            QMutexLocker lock(&engine->_qobjectWrapperMapProtect);
            if (engine->_qobjectWrapperMapV8.value(object) == proxy) {
                engine->_qobjectWrapperMap.remove(object);
                engine->_qobjectWrapperMapV8.remove(object);
            }
        }
    });
    return proxy->scriptObject();
}

ScriptObjectV8Proxy* ScriptObjectV8Proxy::unwrapProxy(v8::Isolate* isolate, v8::Local<v8::Value> value) {
    if (value.IsEmpty() || !value->IsObject()) {
        return nullptr;
    }
    v8::Local<v8::Object> object = value.As<v8::Object>();
    if (object->InternalFieldCount() != 3) {
        return nullptr;
    }
    void* tag = object->GetAlignedPointerFromInternalField(0);
    if (tag != tagPointer(ScriptV8Tags::OBJECT_PROXY)) {
        if (tag == tagPointer(ScriptV8Tags::OBJECT_PROXY_DELETED)) {
            qCDebug(scriptengine_v8).noquote() << "Cannot unwrap proxy - internal fields don't point to object proxy";
        }
        return nullptr;
    }
    return static_cast<ScriptObjectV8Proxy*>(object->GetAlignedPointerFromInternalField(1));
}

ScriptObjectV8Proxy* ScriptObjectV8Proxy::unwrapProxy(const V8ScriptValue& value) {
    if (value.isEmpty()) {
        return nullptr;
    }
    V8EngineScope scope(value.getEngine());
    return unwrapProxy(scope.isolate(), value.constGet());
}

QObject* ScriptObjectV8Proxy::unwrap(v8::Isolate* isolate, v8::Local<v8::Value> value) {
    ScriptObjectV8Proxy* proxy = unwrapProxy(isolate, value);
    return proxy ? proxy->_object.data() : nullptr;
}

QObject* ScriptObjectV8Proxy::unwrap(const V8ScriptValue& value) {
    ScriptObjectV8Proxy* proxy = unwrapProxy(value);
    return proxy ? proxy->_object.data() : nullptr;
}

std::shared_ptr<const ProxyMemberTable> ProxyMemberTable::forClass(const QMetaObject* meta,
                                                                   ScriptEngine::QObjectWrapOptions options) {
    // Keyed by address: the classes wrapped here have compiled meta-objects, which live as long as
    // the program. Engines on several threads share the cache.
    static QMutex cacheProtect;
    static QHash<QPair<const QMetaObject*, int>, std::shared_ptr<const ProxyMemberTable>> cache;
    const QPair<const QMetaObject*, int> key(meta, static_cast<int>(options));
    {
        QMutexLocker lock(&cacheProtect);
        if (std::shared_ptr<const ProxyMemberTable> found = cache.value(key)) {
            return found;
        }
    }
    auto table = std::make_shared<ProxyMemberTable>();
    if (!meta) {
        return table;
    }
    const int propertyStart = (options & ScriptEngine::ExcludeSuperClassProperties) ? meta->propertyOffset() : 0;
    for (int index = propertyStart; index < meta->propertyCount(); ++index) {
        QMetaProperty property = meta->property(index);
        if (!property.isScriptable()) {
            continue;
        }
        const int type = property.userType();
        if (type != QMetaType::UnknownType && (QMetaType::typeFlags(type) & QMetaType::PointerToQObject)) {
            continue;
        }
        ProxyPropertyEntry& entry = table->props[index];
        entry.name = QString::fromLatin1(property.name());
        entry.id = index;
        entry.flags = property.isConstant() ? (ScriptObjectV8Proxy::PropertyFlags | ScriptObjectV8Proxy::ReadOnly)
                                            : ScriptObjectV8Proxy::PropertyFlags;
        table->propNameMap.insert(entry.name, &entry);
    }

    QHash<QString, int> firstSeen;
    const int methodStart = (options & ScriptEngine::ExcludeSuperClassMethods) ? meta->methodOffset() : 0;
    for (int index = methodStart; index < meta->methodCount(); ++index) {
        QMetaMethod method = meta->method(index);
        // Scripts reach public members only; protected slots and invokables stay native.
        if (method.access() != QMetaMethod::Public) {
            continue;
        }
        const QString name = QString::fromLatin1(method.name());
        switch (method.methodType()) {
        case QMetaMethod::Signal: {
            if (name == QLatin1String("destroyed") || name == QLatin1String("objectNameChanged")) {
                continue;
            }
            auto seen = firstSeen.constFind(name);
            if (seen == firstSeen.constEnd() || !table->signalEntries.contains(*seen)) {
                if (seen != firstSeen.constEnd()) {
                    continue; // a method of that name came first and keeps it
                }
                ProxySignalEntry& entry = table->signalEntries[index];
                entry.name = name;
                entry.signal = method;
                entry.id = index;
                firstSeen.insert(name, index);
            } else {
                ProxySignalEntry& entry = table->signalEntries[*seen];
                if (method.parameterCount() > entry.signal.parameterCount()) {
                    entry.signal = method;
                }
            }
            break;
        }
        case QMetaMethod::Slot:
            if ((options & ScriptEngine::ExcludeSlots) || name == QLatin1String("deleteLater")) {
                continue;
            }
            Q_FALLTHROUGH();
        case QMetaMethod::Method: {
            if (method.returnType() == QMetaType::UnknownType) {
                qCCritical(scriptengine_v8).noquote()
                    << "Method " << meta->className() << "::" << name << " has QMetaType::UnknownType return value";
            }
            for (int i = 0; i < method.parameterCount(); ++i) {
                if (method.parameterType(i) == QMetaType::UnknownType) {
                    qCCritical(scriptengine_v8).noquote() << "Parameter " << i << "in method " << meta->className()
                                                          << "::" << name << " is of type QMetaType::UnknownType";
                }
            }
            auto seen = firstSeen.constFind(name);
            if (seen == firstSeen.constEnd()) {
                ProxyMethodEntry& entry = table->methods[index];
                entry.name = name;
                entry.numMaxParams = method.parameterCount();
                entry.methods.append(method);
                entry.id = index;
                table->methodNameMap.insert(name, &entry);
                firstSeen.insert(name, index);
            } else if (table->methods.contains(*seen)) {
                ProxyMethodEntry& entry = table->methods[*seen];
                entry.numMaxParams = qMax(entry.numMaxParams, method.parameterCount());
                entry.methods.append(method);
            }
            // A method named like an earlier signal stays out: the signal keeps the name.
            break;
        }
        default:
            break;
        }
    }

    for (auto it = table->signalEntries.cbegin(); it != table->signalEntries.cend(); ++it) {
        table->signalNameMap.insert(it->name, it.key());
    }
    QMutexLocker lock(&cacheProtect);
    // Another thread may have built the same table meanwhile: the first one stays.
    auto inserted = cache.constFind(key);
    if (inserted == cache.constEnd()) {
        inserted = cache.insert(key, table);
    }
    return *inserted;
}

void ScriptObjectV8Proxy::investigate() {
    QObject* object = _object;
    if (!object) {
        qCDebug(scriptengine_v8).noquote() << "ScriptObjectV8Proxy::investigate: Object pointer is NULL, (" +
                                                  _engine->currentContext()->backtrace().join(", ") + ")";
        return;
    }
    v8::Isolate* isolate = _engine->getIsolate();
    V8EngineScope scope(_engine);

    v8::Local<v8::Context> context = scope.context();
    v8::Local<v8::Object> v8Object = _engine->getObjectProxyTemplate()->NewInstance(context).ToLocalChecked();
    v8Object->SetAlignedPointerInInternalField(0, tagPointer(ScriptV8Tags::OBJECT_PROXY));
    v8Object->SetAlignedPointerInInternalField(1, this);
    _v8Object.Reset(isolate, v8Object);
    _names = _engine->proxyNameIndex(_members.get());
    if (_ownsObject) {
        _v8Object.SetWeak(this, weakHandleCallback, v8::WeakCallbackType::kParameter);
    }
    // Method functions are made at their first read and kept here: most objects scripts make see
    // few of their methods used, and making them all cost more than the rest of the wrapping.
    v8Object->SetInternalField(2, v8::Object::New(isolate));
}

void ScriptObjectV8Proxy::weakHandleCallback(const v8::WeakCallbackInfo<ScriptObjectV8Proxy>& info) {
    ScriptObjectV8Proxy* proxy = info.GetParameter();
    proxy->_v8Object.Reset();
    if (proxy->_object) {
        // The object's destruction then unregisters and frees the proxy.
        proxy->_object->deleteLater();
    }
}

ProxyNameIndex::ProxyNameIndex(v8::Isolate* isolate, const ProxyMemberTable& table) {
    auto add = [&](const QString& name, int id) {
        const QByteArray latin1 = name.toLatin1();
        v8::Local<v8::String> string;
        if (!v8::String::NewFromOneByte(isolate, reinterpret_cast<const uint8_t*>(latin1.constData()),
                                        v8::NewStringType::kInternalized, latin1.size())
                 .ToLocal(&string)) {
            return;
        }
        std::vector<Entry>& bucket = _entries[static_cast<uint32_t>(string->GetIdentityHash())];
        for (const Entry& entry : bucket) {
            if (entry.name.Get(isolate)->StrictEquals(string)) {
                return; // an earlier kind keeps the name
            }
        }
        bucket.push_back(Entry{v8::Global<v8::String>(isolate, string), id});
    };
    // Methods first, then properties, then signals: the order in which a name is claimed.
    for (auto it = table.methodNameMap.cbegin(); it != table.methodNameMap.cend(); ++it) {
        add(it.key(), (*it)->id | ScriptObjectV8Proxy::METHOD);
    }
    for (auto it = table.propNameMap.cbegin(); it != table.propNameMap.cend(); ++it) {
        add(it.key(), (*it)->id | ScriptObjectV8Proxy::PROPERTY);
    }
    for (auto it = table.signalNameMap.cbegin(); it != table.signalNameMap.cend(); ++it) {
        add(it.key(), static_cast<int>(*it) | ScriptObjectV8Proxy::SIGNAL);
    }
}

int ProxyNameIndex::find(v8::Isolate* isolate, v8::Local<v8::Name> name) const {
    auto bucket = _entries.find(static_cast<uint32_t>(name->GetIdentityHash()));
    if (bucket == _entries.end()) {
        return 0;
    }
    for (const Entry& entry : bucket->second) {
        v8::Local<v8::String> candidate = entry.name.Get(isolate);
        // Names of property accesses are internalised, so the same text is the same string;
        // other strings are compared by content.
        if (candidate == name || candidate->StrictEquals(name)) {
            return entry.id;
        }
    }
    return 0;
}

int ScriptObjectV8Proxy::findMember(const V8ScriptValue&, v8::Local<v8::Name> name, int access, int* id) {
    if (_names) {
        const int found = _names->find(_engine->getIsolate(), name);
        if (!found) {
            return 0;
        }
        *id = found;
        return access & (HandlesReadAccess | HandlesWriteAccess);
    }
    const QString text = v8ToQString(_engine->getIsolate(), name);
    if (const ProxyMethodEntry* method = _members->methodNameMap.value(text)) {
        *id = method->id | METHOD;
        return access & (HandlesReadAccess | HandlesWriteAccess);
    }
    if (const ProxyPropertyEntry* property = _members->propNameMap.value(text)) {
        *id = property->id | PROPERTY;
        return access & (HandlesReadAccess | HandlesWriteAccess);
    }
    auto signal = _members->signalNameMap.constFind(text);
    if (signal != _members->signalNameMap.constEnd()) {
        *id = static_cast<int>(*signal) | SIGNAL;
        return access & (HandlesReadAccess | HandlesWriteAccess);
    }
    return 0;
}

V8ScriptValue ScriptObjectV8Proxy::memberValue(const V8ScriptValue& object, v8::Local<v8::Name> name, int id) {
    v8::Isolate* isolate = _engine->getIsolate();
    V8EngineScope scope(_engine);
    QObject* qobject = _object;
    if (!qobject) {
        v8ThrowError(isolate, QStringLiteral("Referencing deleted native object"));
        return V8ScriptValue(_engine, v8::Null(isolate));
    }
    const uint index = static_cast<uint>(id & ~KIND_MASK);
    switch (id & KIND_MASK) {
    case PROPERTY: {
        if (!_props.contains(index)) {
            return V8ScriptValue(_engine, v8::Null(isolate));
        }
        return V8ScriptValue(_engine, readProperty(object.constGet(), index));
    }
    case METHOD: {
        auto method = _methods.constFind(index);
        if (method == _methods.constEnd()) {
            return V8ScriptValue(_engine, v8::Null(isolate));
        }
        const auto reportUnknownTypes = [&] {
            for (const QMetaMethod& meta : method->methods) {
                if (meta.returnType() == QMetaType::UnknownType) {
                    qCDebug(scriptengine_v8).noquote() << "Method with QMetaType::UnknownType "
                                                       << qobject->metaObject()->className() << " " << method->name;
                }
            }
        };
        if (_v8Object.IsEmpty()) {
            reportUnknownTypes();
            return ScriptMethodV8Proxy::newMethod(_engine, qobject, object, method->methods, method->numMaxParams);
        }
        // One function per method and object, so that a method read twice is the same function.
        v8::Local<v8::Object> wrapper = _v8Object.Get(isolate);
        v8::Local<v8::Object> holder = wrapper->GetInternalField(2).As<v8::Object>();
        // Read on every call of the method from script: the engine's kept name, not a new string.
        v8::Local<v8::String> key = _engine->nameString(method->name);
        // Own properties only: the holder's prototype has a toString of its own.
        v8::Local<v8::Value> cached;
        if (holder->HasOwnProperty(scope.context(), key).FromMaybe(false) &&
            holder->Get(scope.context(), key).ToLocal(&cached) && !cached->IsUndefined()) {
            return V8ScriptValue(_engine, cached);
        }
        reportUnknownTypes();
        V8ScriptValue function = ScriptMethodV8Proxy::newMethod(_engine, qobject, V8ScriptValue(_engine, wrapper),
                                                                method->methods, method->numMaxParams);
        if (holder->Set(scope.context(), key, function.constGet()).IsNothing()) {
            qCDebug(scriptengine_v8).noquote() << "Cannot keep the method object of" << method->name;
        }
        return function;
    }
    case SIGNAL: {
        auto signal = _signals.constFind(index);
        if (signal == _signals.constEnd()) {
            return V8ScriptValue(_engine, v8::Null(isolate));
        }
        QPointer<ScriptSignalV8Proxy>& instance = _signalInstances[index];
        if (!instance) {
            instance = new ScriptSignalV8Proxy(_engine, qobject, object, signal->signal);
        }
        // Native-owned: the signal object lives while its object's wrapper does, so functions
        // connected through it keep receiving emissions after the script drops the signal object.
        return newQObject(_engine, instance.data(), ScriptEngine::QtOwnership,
                          ScriptEngine::ExcludeSuperClassMethods | ScriptEngine::ExcludeSuperClassProperties |
                              ScriptEngine::ExcludeDeleteLater);
    }
    default:
        return V8ScriptValue(_engine, v8::Null(isolate));
    }
}

int ScriptObjectV8Proxy::memberFlags(const V8ScriptValue&, v8::Local<v8::Name>, int id) {
    if (!_object) {
        return 0;
    }
    const uint index = static_cast<uint>(id & ~KIND_MASK);
    switch (id & KIND_MASK) {
    case PROPERTY:
        return _props.contains(index) ? _props.value(index).flags : 0;
    case METHOD:
        return _methods.contains(index) ? MemberFlags : 0;
    case SIGNAL:
        return _signals.contains(index) ? MemberFlags : 0;
    default:
        return 0;
    }
}

void ScriptObjectV8Proxy::setMemberValue(const V8ScriptValue& object, v8::Local<v8::Name>, int id,
                                         v8::Local<v8::Value> value) {
    v8::Isolate* isolate = _engine->getIsolate();
    V8EngineScope scope(_engine);
    QObject* qobject = _object;
    if (!qobject) {
        v8ThrowError(isolate, QStringLiteral("Referencing deleted native object"));
        return;
    }
    if ((id & KIND_MASK) != PROPERTY) {
        return;
    }
    const uint index = static_cast<uint>(id & ~KIND_MASK);
    auto entry = _props.constFind(index);
    if (entry == _props.constEnd() || (entry->flags & ReadOnly)) {
        return;
    }
    writeProperty(object.constGet(), index, value);
}

v8::Local<v8::Value> ScriptObjectV8Proxy::readProperty(v8::Local<v8::Value> object, uint index) {
    v8::Isolate* isolate = _engine->getIsolate();
    v8::EscapableHandleScope handleScope(isolate);
    QObject* qobject = _object;
    if (!qobject) {
        v8ThrowError(isolate, QStringLiteral("Referencing deleted native object"));
        return handleScope.Escape(v8::Null(isolate));
    }
    QMetaProperty property = qobject->metaObject()->property(static_cast<int>(index));
    ScriptPropertyContextV8Wrapper ourContext(_engine, object, _engine->currentContext());
    QVariant value;
    {
        ScriptContextGuard guard(&ourContext);
        value = property.read(qobject);
    }
    return handleScope.Escape(_engine->castVariantToLocal(value));
}

void ScriptObjectV8Proxy::writeProperty(v8::Local<v8::Value> object, uint index, v8::Local<v8::Value> value) {
    v8::Isolate* isolate = _engine->getIsolate();
    QObject* qobject = _object;
    if (!qobject) {
        v8ThrowError(isolate, QStringLiteral("Referencing deleted native object"));
        return;
    }
    auto entry = _props.constFind(index);
    if (entry == _props.constEnd() || (entry->flags & ReadOnly)) {
        return;
    }
    QMetaProperty property = qobject->metaObject()->property(static_cast<int>(index));
    ScriptPropertyContextV8Wrapper ourContext(_engine, object, _engine->currentContext());
    ScriptContextGuard guard(&ourContext);
    QVariant converted;
    if (_engine->castLocalToVariant(value, converted, property.userType())) {
        property.write(qobject, converted);
    } else {
        v8ThrowError(isolate, QString("Cannot convert %1 to %2")
                                  .arg(_engine->valueType(V8ScriptValue(_engine, value)),
                                       QString::fromLatin1(QMetaType::typeName(property.userType()))));
    }
}

v8::Local<v8::Array> ScriptObjectV8Proxy::getPropertyNames() {
    v8::Isolate* isolate = _engine->getIsolate();
    v8::EscapableHandleScope handleScope(isolate);
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Array> names = v8::Array::New(isolate, _props.size() + _methods.size() + _signals.size());
    uint32_t index = 0;
    auto add = [&](const QString& name) {
        if (!names->Set(context, index++, v8String(isolate, name)).FromMaybe(false)) {
            qCDebug(scriptengine_v8).noquote()
                << "ScriptObjectV8Proxy::getPropertyNames: Cannot add property member name";
        }
    };
    for (const ProxyPropertyEntry& entry : _props) {
        add(entry.name);
    }
    for (const ProxyMethodEntry& entry : _methods) {
        add(entry.name);
    }
    for (const ProxySignalEntry& entry : _signals) {
        add(entry.name);
    }
    return handleScope.Escape(names);
}

void ScriptObjectV8Proxy::v8Get(v8::Local<v8::Name> name, const v8::PropertyCallbackInfo<v8::Value>& info) {
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope handleScope(isolate);
    ScriptObjectV8Proxy* proxy = unwrapProxy(isolate, info.Holder());
    if (!proxy) {
        qCDebug(scriptengine_v8).noquote() << "Proxy object not found when getting: " << v8ToQString(isolate, name);
        return;
    }
    ContextScopeV8 contextGuard(proxy->_engine);
    if (name->IsString()) {
        int id = 0;
        if (proxy->findMember(V8ScriptValue(), name, HandlesReadAccess, &id)) {
            if ((id & KIND_MASK) == PROPERTY && proxy->_props.contains(static_cast<uint>(id & ~KIND_MASK))) {
                info.GetReturnValue().Set(proxy->readProperty(info.Holder(), static_cast<uint>(id & ~KIND_MASK)));
                return;
            }
            V8ScriptValue object(proxy->_engine, info.Holder());
            V8ScriptValue value = proxy->memberValue(object, name, id);
            if (!value.isEmpty()) {
                info.GetReturnValue().Set(value.constGet());
            }
            return;
        }
    }
    v8::Local<v8::Object> holder = info.Holder()->GetInternalField(2).As<v8::Object>();
    v8::Local<v8::Value> value;
    if (holder->Get(isolate->GetCurrentContext(), name).ToLocal(&value)) {
        info.GetReturnValue().Set(value);
    } else {
        qCDebug(scriptengine_v8).noquote() << "Value not found: " << v8ToQString(isolate, name);
    }
}

void ScriptObjectV8Proxy::v8Set(v8::Local<v8::Name> name, v8::Local<v8::Value> value,
                                const v8::PropertyCallbackInfo<v8::Value>& info) {
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope handleScope(isolate);
    ScriptObjectV8Proxy* proxy = unwrapProxy(isolate, info.Holder());
    if (!proxy) {
        qCDebug(scriptengine_v8).noquote() << "Proxy object not found when setting: " << v8ToQString(isolate, name);
        return;
    }
    ContextScopeV8 contextGuard(proxy->_engine);
    if (name->IsString()) {
        int id = 0;
        if (proxy->findMember(V8ScriptValue(), name, HandlesWriteAccess, &id)) {
            if ((id & KIND_MASK) == PROPERTY) {
                proxy->writeProperty(info.Holder(), static_cast<uint>(id & ~KIND_MASK), value);
            }
            info.GetReturnValue().Set(value);
            return;
        }
    }
    v8::Local<v8::Object> holder = info.Holder()->GetInternalField(2).As<v8::Object>();
    if (holder->Set(isolate->GetCurrentContext(), name, value).FromMaybe(false)) {
        info.GetReturnValue().Set(value);
    } else {
        qCDebug(scriptengine_v8).noquote() << "Set failed: " << v8ToQString(isolate, name);
    }
}

void ScriptObjectV8Proxy::v8GetPropertyNames(const v8::PropertyCallbackInfo<v8::Array>& info) {
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope handleScope(isolate);
    ScriptObjectV8Proxy* proxy = unwrapProxy(isolate, info.Holder());
    if (!proxy) {
        qCDebug(scriptengine_v8).noquote()
            << "ScriptObjectV8Proxy::v8GetPropertyNames: Proxy object not found when listing";
        return;
    }
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    v8::Local<v8::Array> names = proxy->getPropertyNames();
    v8::Local<v8::Object> holder = info.Holder()->GetInternalField(2).As<v8::Object>();
    v8::Local<v8::Array> holderNames;
    if (holder->GetPropertyNames(context).ToLocal(&holderNames)) {
        uint32_t index = names->Length();
        for (uint32_t i = 0; i < holderNames->Length(); ++i) {
            v8::Local<v8::Value> name;
            if (!holderNames->Get(context, i).ToLocal(&name) || !names->Set(context, index++, name).FromMaybe(false)) {
                qCDebug(scriptengine_v8).noquote() << "ScriptObjectV8Proxy::v8GetPropertyNames: Cannot add member name";
            }
        }
    }
    info.GetReturnValue().Set(names);
}
