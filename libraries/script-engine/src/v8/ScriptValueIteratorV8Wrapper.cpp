// A walk over a V8 object's own enumerable property names.

#include "ScriptValueIteratorV8Wrapper.h"

#include <QtCore/QDebug>

#include "ScriptEngineV8.h"
#include "ScriptValueV8Wrapper.h"

ScriptValueIteratorV8Wrapper::ScriptValueIteratorV8Wrapper(ScriptEngineV8* engine, const V8ScriptValue& object)
    : _engine(engine), _object(object) {
    V8EngineScope scope(engine);
    v8::Local<v8::Value> value = object.constGet();
    if (value.IsEmpty() || !value->IsObject()) {
        return;
    }
    v8::TryCatch tryCatch(scope.isolate());
    v8::Local<v8::Array> names;
    if (value.As<v8::Object>()->GetOwnPropertyNames(scope.context()).ToLocal(&names)) {
        _names = V8ScriptValue(engine, names);
        _length = static_cast<int>(names->Length());
    }
}

void ScriptValueIteratorV8Wrapper::next() {
    if (hasNext()) {
        ++_position;
    }
}

QString ScriptValueIteratorV8Wrapper::name() const {
    if (_position < 0 || _position >= _length) {
        return QString();
    }
    V8EngineScope scope(_engine);
    v8::Local<v8::Value> name;
    if (!_names.constGet().As<v8::Array>()->Get(scope.context(), _position).ToLocal(&name)) {
        return QString();
    }
    return v8ToQString(scope.isolate(), name);
}

ScriptValue ScriptValueIteratorV8Wrapper::value() const {
    if (_position < 0 || _position >= _length) {
        return _engine->undefinedValue();
    }
    V8EngineScope scope(_engine);
    v8::TryCatch tryCatch(scope.isolate());
    v8::Local<v8::Value> name;
    v8::Local<v8::Value> value;
    if (!_names.constGet().As<v8::Array>()->Get(scope.context(), _position).ToLocal(&name) ||
        !_object.constGet().As<v8::Object>()->Get(scope.context(), name).ToLocal(&value)) {
        qDebug().noquote() << "V8ScriptValueIterator::value: value handle is empty for key: " +
                                  v8ToQString(scope.isolate(), name);
        return _engine->undefinedValue();
    }
    return ScriptValue(new ScriptValueV8Wrapper(_engine, V8ScriptValue(_engine, value)));
}
