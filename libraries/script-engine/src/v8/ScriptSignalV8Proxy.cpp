// The script object of one signal of a wrapped QObject.

#include "ScriptSignalV8Proxy.h"

#include <vector>

#include "../ScriptContext.h"
#include "../ScriptEngineLogging.h"
#include "ScriptEngineV8.h"
#include "ScriptObjectV8Proxy.h"
#include "ScriptValueV8Wrapper.h"

namespace {

const char DATA_PROPERTY[] = "__data__";

} // namespace

ScriptSignalV8Proxy::ScriptSignalV8Proxy(ScriptEngineV8* engine, QObject* object, const V8ScriptValue& lifetime,
                                         const QMetaMethod& meta)
    : _engine(engine), _object(object), _meta(meta),
      _metaCallId(ScriptSignalV8ProxyBase::staticMetaObject.methodCount()) {
    v8::Isolate* isolate = engine->getIsolate();
    V8EngineScope scope(engine);
    _objectLifetime.Reset(isolate, lifetime.constGet());
    _objectLifetime.SetWeak(this, weakHandleCallback, v8::WeakCallbackType::kParameter);
    QWriteLocker lock(&engine->_signalProxySetLock);
    engine->_signalProxySet.insert(this);
}

ScriptSignalV8Proxy::~ScriptSignalV8Proxy() {
    if (!_cleanup) {
        dropAllConnections();
    }
    {
        V8IsolateScope isolateScope(_engine->getIsolate());
        _objectLifetime.Reset();
        // Connections hold script functions; their handles go under the locker.
        withWriteLock([&] { _connections.clear(); });
    }
    QWriteLocker lock(&_engine->_signalProxySetLock);
    _engine->_signalProxySet.remove(this);
}

void ScriptSignalV8Proxy::weakHandleCallback(const v8::WeakCallbackInfo<ScriptSignalV8Proxy>& info) {
    ScriptSignalV8Proxy* proxy = info.GetParameter();
    proxy->_objectLifetime.Reset();
    proxy->deleteLater();
}

QString ScriptSignalV8Proxy::fullName() const {
    if (!_object) {
        return QString();
    }
    const QString name = QString::fromLatin1(_meta.name());
    if (!_object->objectName().isEmpty()) {
        return QString("%1.%2").arg(_object->objectName(), name);
    }
    return QString("%1::%2").arg(QString::fromLatin1(_object->metaObject()->className()), name);
}

bool ScriptSignalV8Proxy::chooseForm(const ScriptValue& arg0, const ScriptValue& arg1, V8ScriptValue& thisValue,
                                     V8ScriptValue& callback) const {
    if (arg1.isFunction()) {
        ScriptValueV8Wrapper* thisWrapper = ScriptValueV8Wrapper::unwrap(arg0);
        ScriptValueV8Wrapper* callbackWrapper = ScriptValueV8Wrapper::unwrap(arg1);
        if (!thisWrapper || !callbackWrapper) {
            return false;
        }
        thisValue = ScriptValueV8Wrapper::fullUnwrap(_engine, arg0);
        callback = ScriptValueV8Wrapper::fullUnwrap(_engine, arg1);
        return true;
    }
    if (!ScriptValueV8Wrapper::unwrap(arg0)) {
        return false;
    }
    thisValue = V8ScriptValue(_engine, v8::Null(_engine->getIsolate()));
    callback = ScriptValueV8Wrapper::fullUnwrap(_engine, arg0);
    return true;
}

int ScriptSignalV8Proxy::findConnection(const V8ScriptValue& thisValue, const V8ScriptValue& callback) const {
    return withReadLock([&] {
        for (int i = 0; i < _connections.size(); ++i) {
            const Connection& connection = _connections[i];
            if (connection.thisValue.constGet()->StrictEquals(thisValue.constGet()) &&
                connection.callback.constGet()->StrictEquals(callback.constGet())) {
                return i;
            }
        }
        return -1;
    });
}

void ScriptSignalV8Proxy::connect(ScriptValue arg0, ScriptValue arg1) {
    v8::Isolate* isolate = _engine->getIsolate();
    V8EngineScope scope(_engine);
    if (!_object) {
        v8ThrowError(isolate, QStringLiteral("Referencing deleted native object"));
        return;
    }
    V8ScriptValue thisValue;
    V8ScriptValue callback;
    if (!chooseForm(arg0, arg1, thisValue, callback)) {
        return;
    }
    if (!callback.constGet()->IsFunction()) {
        v8ThrowError(isolate, QStringLiteral("Function expected as argument to 'connect'"));
        return;
    }
    if (findConnection(thisValue, callback) >= 0) {
        return;
    }
    v8::Local<v8::Context> context = scope.context();
    ScriptContext* scriptContext = Scriptable::context();
    ScriptValue signalValue = scriptContext ? scriptContext->thisObject() : ScriptValue();
    V8ScriptValue signalV8 = ScriptValueV8Wrapper::unwrap(signalValue)
                                 ? ScriptValueV8Wrapper::fullUnwrap(_engine, signalValue)
                                 : V8ScriptValue();
    if (!signalV8.isEmpty()) {
        v8::Local<v8::Object> function = callback.constGet().As<v8::Object>();
        v8::Local<v8::String> key = v8String(isolate, QString::fromLatin1(DATA_PROPERTY));
        v8::TryCatch tryCatch(isolate);
        v8::Local<v8::Value> data;
        if (function->Get(context, key).ToLocal(&data) && data->IsArray()) {
            v8::Local<v8::Array> old = data.As<v8::Array>();
            const uint32_t length = old->Length();
            v8::Local<v8::Array> fresh = v8::Array::New(isolate, static_cast<int>(length + 1));
            bool present = false;
            for (uint32_t i = 0; i < length; ++i) {
                v8::Local<v8::Value> entry;
                if (!old->Get(context, i).ToLocal(&entry)) {
                    continue;
                }
                if (entry->StrictEquals(signalV8.constGet())) {
                    present = true;
                    break;
                }
                fresh->Set(context, i, entry).Check();
            }
            if (!present) {
                fresh->Set(context, length, signalV8.constGet()).Check();
                function->Set(context, key, fresh).Check();
            }
        } else {
            v8::Local<v8::Array> fresh = v8::Array::New(isolate, 1);
            fresh->Set(context, 0, signalV8.constGet()).Check();
            function->Set(context, key, fresh).FromMaybe(false);
        }
    }
    withWriteLock([&] { _connections.append(Connection{thisValue, callback}); });
    if (!_isConnected) {
        QMetaObject::connect(_object, _meta.methodIndex(), this, _metaCallId);
        _isConnected = true;
    }
}

void ScriptSignalV8Proxy::disconnect(ScriptValue arg0, ScriptValue arg1) {
    v8::Isolate* isolate = _engine->getIsolate();
    V8EngineScope scope(_engine);
    if (!_object && !_cleanup) {
        v8ThrowError(isolate, QStringLiteral("Referencing deleted native object"));
        return;
    }
    V8ScriptValue thisValue;
    V8ScriptValue callback;
    if (!chooseForm(arg0, arg1, thisValue, callback)) {
        return;
    }
    if (!callback.constGet()->IsFunction()) {
        v8ThrowError(isolate, QStringLiteral("Function expected as argument to 'disconnect'"));
        return;
    }
    const int index = findConnection(thisValue, callback);
    if (index < 0) {
        return;
    }
    bool empty = false;
    withWriteLock([&] {
        _connections.removeAt(index);
        empty = _connections.isEmpty();
    });
    if (!_engine->isShuttingDown()) {
        v8::Local<v8::Context> context = scope.context();
        V8ScriptValue signalValue = ScriptObjectV8Proxy::newQObject(_engine, this, ScriptEngine::QtOwnership, 0);
        v8::Local<v8::Object> function = callback.constGet().As<v8::Object>();
        v8::Local<v8::String> key = v8String(isolate, QString::fromLatin1(DATA_PROPERTY));
        v8::TryCatch tryCatch(isolate);
        v8::Local<v8::Value> data;
        if (function->Get(context, key).ToLocal(&data) && data->IsArray()) {
            v8::Local<v8::Array> old = data.As<v8::Array>();
            v8::Local<v8::Array> fresh = v8::Array::New(isolate);
            uint32_t kept = 0;
            for (uint32_t i = 0; i < old->Length(); ++i) {
                v8::Local<v8::Value> entry;
                if (old->Get(context, i).ToLocal(&entry) && !entry->StrictEquals(signalValue.constGet())) {
                    fresh->Set(context, kept++, entry).Check();
                }
            }
            function->Set(context, key, fresh).FromMaybe(false);
        }
    }
    if (empty) {
        if (_object) {
            QMetaObject::disconnect(_object, _meta.methodIndex(), this, _metaCallId);
        }
        _isConnected = false;
    }
}

void ScriptSignalV8Proxy::dropAllConnections() {
    _cleanup = true;
    QList<Connection> connections = withReadLock([&] { return _connections; });
    for (const Connection& connection : connections) {
        disconnect(ScriptValue(new ScriptValueV8Wrapper(_engine, connection.thisValue)),
                   ScriptValue(new ScriptValueV8Wrapper(_engine, connection.callback)));
    }
}

int ScriptSignalV8Proxy::qt_metacall(QMetaObject::Call call, int id, void** arguments) {
    id = ScriptSignalV8ProxyBase::qt_metacall(call, id, arguments);
    if (id != 0 || call != QMetaObject::InvokeMetaMethod) {
        return id;
    }
    QList<Connection> connections = withReadLock([&] { return _connections; });
    v8::Isolate* isolate = _engine->getIsolate();
    V8EngineScope scope(_engine);
    v8::Local<v8::Context> context = scope.context();
    // Sized from the signal: every parameter reaches the functions.
    const int count = _meta.parameterCount();
    std::vector<V8ScriptValue> keep;
    std::vector<v8::Local<v8::Value>> argv;
    keep.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        keep.push_back(_engine->castVariantToValue(QVariant(_meta.parameterType(i), arguments[i + 1])));
        v8::Local<v8::Value> local = keep.back().constGet();
        argv.push_back(local.IsEmpty() ? v8::Local<v8::Value>(v8::Undefined(isolate)) : local);
    }
    for (const Connection& connection : connections) {
        v8::Local<v8::Value> callback = connection.callback.constGet();
        if (callback.IsEmpty() || callback->IsNull()) {
            qCDebug(scriptengine_v8).noquote() << "ScriptSignalV8Proxy::qt_metacall: Connection callback is Null";
            continue;
        }
        v8::Local<v8::Value> thisValue = connection.thisValue.constGet();
        const bool hasThis = thisValue->IsObject();
        v8::Local<v8::Value> receiver = hasThis ? thisValue : v8::Local<v8::Value>(context->Global());
        v8::TryCatch tryCatch(isolate);
        if (callback->IsFunction()) {
            (void)callback.As<v8::Function>()->Call(context, receiver, count, argv.data());
        } else {
            qCDebug(scriptengine_v8).noquote() << _engine->valueDetails(callback);
            isolate->ThrowException(
                v8::Exception::TypeError(v8String(isolate, QStringLiteral("callback is not a function"))));
        }
        if (tryCatch.HasCaught()) {
            // Reported, and the other functions still run for this emission.
            const QString text = "Signal proxy " + fullName() + " connection call failed: \"" +
                                 _engine->formatErrorMessageFromTryCatch(tryCatch) +
                                 "\nThis provided: " + (hasThis ? "1" : "0");
            _engine->reportScriptError(text, _engine->tryCatchResourceName(tryCatch), _engine->tryCatchLine(tryCatch));
            _engine->setUncaughtException(tryCatch, QStringLiteral("Error in signal proxy"));
        }
    }
    return -1;
}
