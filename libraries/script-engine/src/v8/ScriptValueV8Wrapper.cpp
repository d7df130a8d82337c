// The ScriptValueProxy of a value living in a V8 engine.

#include "ScriptValueV8Wrapper.h"

#include <vector>

#include "../ScriptEngineLogging.h"
#include "ScriptContextV8Wrapper.h"
#include "ScriptEngineV8.h"
#include "ScriptValueIteratorV8Wrapper.h"

ScriptValueV8Wrapper* ScriptValueV8Wrapper::unwrap(const ScriptValue& value) {
    return dynamic_cast<ScriptValueV8Wrapper*>(value.ptr());
}

V8ScriptValue ScriptValueV8Wrapper::fullUnwrap(ScriptEngineV8* engine, const ScriptValue& value) {
    ScriptValueV8Wrapper* unwrapped = unwrap(value);
    if (unwrapped) {
        if (unwrapped->_engine == engine) {
            return unwrapped->_value;
        }
        QVariant variant;
        if (!unwrapped->_engine->castValueToVariant(unwrapped->_value, variant, QMetaType::UnknownType)) {
            variant = QVariant();
        }
        return engine->castVariantToValue(variant);
    }
    return engine->castVariantToValue(value.toVariant());
}

ScriptValue ScriptValueV8Wrapper::makeValue(v8::Local<v8::Value> value) const {
    return ScriptValue(new ScriptValueV8Wrapper(_engine, V8ScriptValue(_engine, value)));
}

void ScriptValueV8Wrapper::release() {
    if (!tryRelease() && _value.engineAlive()) {
        // One of this wrapper's own calls is still running: the engine frees it later.
        _engine->addPendingValueRelease(this);
    }
}

bool ScriptValueV8Wrapper::tryRelease() {
    if (!_lock.tryLockForWrite()) {
        return false;
    }
    _lock.unlock();
    delete this;
    return true;
}

ScriptValueProxy* ScriptValueV8Wrapper::copy() const {
    return new ScriptValueV8Wrapper(_engine, _value);
}

// An array stands for the argument list, any other value for a single argument (a braced list of
// one value picks this overload), nothing for none.
static ScriptValueList argumentList(const ScriptValue& arguments) {
    ScriptValueList args;
    if (arguments.isArray()) {
        const quint32 length = arguments.property(QStringLiteral("length")).toUInt32();
        for (quint32 i = 0; i < length && i < 65536; ++i) {
            args.append(arguments.property(i));
        }
    } else if (!arguments.isUndefined()) {
        args.append(arguments);
    }
    return args;
}

ScriptValue ScriptValueV8Wrapper::call(const ScriptValue& thisObject, const ScriptValue& arguments) {
    return call(thisObject, argumentList(arguments));
}

ScriptValue ScriptValueV8Wrapper::call(const ScriptValue& thisObject, const ScriptValueList& args) {
    V8EngineScope scope(_engine);
    v8::Isolate* isolate = scope.isolate();
    v8::Local<v8::Context> context = scope.context();
    V8ScriptValue v8This = fullUnwrap(_engine, thisObject);
    // Sized from the count: long argument lists must not overrun a fixed array.
    std::vector<V8ScriptValue> keep;
    std::vector<v8::Local<v8::Value>> argv;
    keep.reserve(args.size());
    argv.reserve(args.size());
    for (const ScriptValue& arg : args) {
        keep.push_back(fullUnwrap(_engine, arg));
        v8::Local<v8::Value> local = keep.back().constGet();
        argv.push_back(local.IsEmpty() ? v8::Local<v8::Value>(v8::Undefined(isolate)) : local);
    }
    v8::Local<v8::Value> function = _value.constGet();
    v8::TryCatch tryCatch(isolate);
    v8::Local<v8::Value> receiver = v8This.constGet();
    if (receiver.IsEmpty() || !receiver->IsObject()) {
        receiver = context->Global();
    }
    v8::MaybeLocal<v8::Value> maybeResult;
    {
        QReadLocker inUse(&_lock);
        if (function->IsFunction()) {
            maybeResult =
                function.As<v8::Function>()->Call(context, receiver, static_cast<int>(argv.size()), argv.data());
        } else {
            isolate->ThrowException(
                v8::Exception::TypeError(v8String(isolate, QStringLiteral("value is not a function"))));
        }
    }
    if (tryCatch.HasCaught()) {
        const QString text = "Function call failed: \"" + _engine->formatErrorMessageFromTryCatch(tryCatch);
        _engine->reportScriptError(text, _engine->tryCatchResourceName(tryCatch), _engine->tryCatchLine(tryCatch));
        // Native callers (timers, signal handlers, entity methods) have no script frame to catch it:
        // the owner hears of it as uncaught. Abandoned code is no exception of the script's.
        if (!tryCatch.HasTerminated()) {
            _engine->setUncaughtException(tryCatch, QStringLiteral("Function call failed"));
        }
    }
    v8::Local<v8::Value> result;
    if (maybeResult.ToLocal(&result)) {
        return makeValue(result);
    }
    ScriptContext* scriptContext = _engine->currentContext();
    const QString text = "JS function call failed: " + scriptContext->backtrace().join('\n');
    _engine->reportScriptError(text, scriptContext->currentFileName(), scriptContext->currentLineNumber());
    return _engine->undefinedValue();
}

ScriptValue ScriptValueV8Wrapper::construct(const ScriptValue& arguments) {
    return construct(argumentList(arguments));
}

ScriptValue ScriptValueV8Wrapper::construct(const ScriptValueList& args) {
    V8EngineScope scope(_engine);
    v8::Isolate* isolate = scope.isolate();
    std::vector<V8ScriptValue> keep;
    std::vector<v8::Local<v8::Value>> argv;
    for (const ScriptValue& arg : args) {
        keep.push_back(fullUnwrap(_engine, arg));
        v8::Local<v8::Value> local = keep.back().constGet();
        argv.push_back(local.IsEmpty() ? v8::Local<v8::Value>(v8::Undefined(isolate)) : local);
    }
    v8::Local<v8::Value> function = _value.constGet();
    if (!function->IsFunction()) {
        qCWarning(scriptengine_v8).noquote() << "ScriptValueV8Wrapper::construct: value is not a function";
        return _engine->undefinedValue();
    }
    v8::Local<v8::Object> result;
    bool constructed;
    {
        QReadLocker inUse(&_lock);
        constructed = function.As<v8::Function>()
                          ->NewInstance(scope.context(), static_cast<int>(argv.size()), argv.data())
                          .ToLocal(&result);
    }
    if (!constructed) {
        qCWarning(scriptengine_v8).noquote() << "JS function call failed";
        return _engine->undefinedValue();
    }
    return makeValue(result);
}

ScriptValue ScriptValueV8Wrapper::data() const {
    V8EngineScope scope(_engine);
    v8::Local<v8::Value> value = _value.constGet();
    if (!value->IsObject()) {
        qCDebug(scriptengine_v8).noquote()
            << "ScriptValueV8Wrapper::data() was called on a value that is not an object";
        return _engine->nullValue();
    }
    v8::TryCatch tryCatch(scope.isolate());
    v8::Local<v8::Value> data;
    if (!value.As<v8::Object>()->Get(scope.context(), _engine->nameString(QStringLiteral("__data"))).ToLocal(&data)) {
        return _engine->undefinedValue();
    }
    return makeValue(data);
}

ScriptEnginePointer ScriptValueV8Wrapper::engine() const {
    if (!_engine || !_value.engineAlive()) {
        return ScriptEnginePointer();
    }
    return _engine->sharedEngine();
}

bool ScriptValueV8Wrapper::equals(const ScriptValue& other) const {
    ScriptValueV8Wrapper* unwrapped = unwrap(other);
    if (!unwrapped) {
        return false;
    }
    V8EngineScope scope(_engine);
    V8ScriptValue otherValue = fullUnwrap(_engine, other);
    v8::TryCatch tryCatch(scope.isolate());
    return _value.constGet()->Equals(scope.context(), otherValue.constGet()).FromMaybe(false);
}

#define V8_TYPE_TEST(name, test)                                                                                       \
    bool ScriptValueV8Wrapper::name() const {                                                                          \
        V8EngineScope scope(_engine);                                                                                  \
        return _value.constGet()->test();                                                                              \
    }
V8_TYPE_TEST(isArray, IsArray)
V8_TYPE_TEST(isBool, IsBoolean)
V8_TYPE_TEST(isFunction, IsFunction)
V8_TYPE_TEST(isNumber, IsNumber)
V8_TYPE_TEST(isNull, IsNull)
V8_TYPE_TEST(isObject, IsObject)
V8_TYPE_TEST(isString, IsString)
V8_TYPE_TEST(isUndefined, IsUndefined)
#undef V8_TYPE_TEST

bool ScriptValueV8Wrapper::isError() const {
    V8EngineScope scope(_engine);
    v8::TryCatch tryCatch(scope.isolate());
    v8::Local<v8::Value> error;
    if (!scope.context()
             ->Global()
             ->Get(scope.context(), v8String(scope.isolate(), QStringLiteral("Error")))
             .ToLocal(&error) ||
        !error->IsObject()) {
        return false;
    }
    return _value.constGet()->InstanceOf(scope.context(), error.As<v8::Object>()).FromMaybe(false);
}

bool ScriptValueV8Wrapper::isValid() const {
    V8EngineScope scope(_engine);
    return !_value.constGet()->IsNullOrUndefined();
}

bool ScriptValueV8Wrapper::isVariant() const {
    return false;
}

ScriptValueIteratorPointer ScriptValueV8Wrapper::newIterator() const {
    return std::make_shared<ScriptValueIteratorV8Wrapper>(_engine, _value);
}

ScriptValue ScriptValueV8Wrapper::property(quint32 arrayIndex, int) const {
    V8EngineScope scope(_engine);
    v8::Local<v8::Value> value = _value.constGet();
    auto fail = [&] {
        qCDebug(scriptengine_v8).noquote()
            << "Failed to get property, parent of value: " + QString::number(arrayIndex) +
                   " is not a V8 object, reported type: " +
                   v8ToQString(scope.isolate(), value->TypeOf(scope.isolate()));
        return _engine->undefinedValue();
    };
    if (!value->IsObject()) {
        return fail();
    }
    v8::TryCatch tryCatch(scope.isolate());
    v8::Local<v8::Value> result;
    bool read;
    {
        QReadLocker inUse(&_lock);
        read = value.As<v8::Object>()->Get(scope.context(), arrayIndex).ToLocal(&result);
    }
    if (!read) {
        return fail();
    }
    return makeValue(result);
}

ScriptValue ScriptValueV8Wrapper::property(const QString& name, int) const {
    V8EngineScope scope(_engine);
    v8::Local<v8::Value> value = _value.constGet();
    if (!value->IsObject()) {
        return _engine->undefinedValue();
    }
    // A throwing getter gives undefined here; its exception does not reach native code.
    v8::TryCatch tryCatch(scope.isolate());
    v8::Local<v8::Value> result;
    bool read;
    {
        QReadLocker inUse(&_lock);
        read = value.As<v8::Object>()->Get(scope.context(), _engine->nameString(name)).ToLocal(&result);
    }
    if (!read) {
        qCDebug(scriptengine_v8).noquote()
            << "Failed to get property, parent of value: " + name +
                   ", parent type: " + v8ToQString(scope.isolate(), value->TypeOf(scope.isolate())) +
                   " parent value: " + v8ToQString(scope.isolate(), value);
        return _engine->undefinedValue();
    }
    return makeValue(result);
}

ScriptValue ScriptValueV8Wrapper::prototype() const {
    V8EngineScope scope(_engine);
    v8::Local<v8::Value> value = _value.constGet();
    if (!value->IsObject()) {
        return _engine->undefinedValue();
    }
    return makeValue(value.As<v8::Object>()->GetPrototype());
}

void ScriptValueV8Wrapper::setData(const ScriptValue& value) {
    V8EngineScope scope(_engine);
    V8ScriptValue data = fullUnwrap(_engine, value);
    v8::Local<v8::Value> self = _value.constGet();
    if (self->IsNullOrUndefined()) {
        qCDebug(scriptengine_v8).noquote()
            << "ScriptValueV8Wrapper::setData() was called on a value that is null or undefined";
        return;
    }
    if (!self->IsObject()) {
        qCDebug(scriptengine_v8).noquote()
            << "ScriptValueV8Wrapper::data() was called on a value that is not an object";
        return;
    }
    v8::TryCatch tryCatch(scope.isolate());
    if (!self.As<v8::Object>()
             ->Set(scope.context(), v8String(scope.isolate(), QStringLiteral("__data")), data.constGet())
             .FromMaybe(false)) {
        qCDebug(scriptengine_v8).noquote() << "ScriptValueV8Wrapper::data(): Data object couldn't be created";
    }
}

bool ScriptValueV8Wrapper::hasProperty(const QString& name) const {
    V8EngineScope scope(_engine);
    v8::Local<v8::Value> value = _value.constGet();
    if (!value->IsObject()) {
        return false;
    }
    v8::TryCatch tryCatch(scope.isolate());
    v8::Local<v8::Value> result;
    QReadLocker inUse(&_lock);
    return value.As<v8::Object>()->Get(scope.context(), v8String(scope.isolate(), name)).ToLocal(&result);
}

void ScriptValueV8Wrapper::setProperty(const QString& name, const ScriptValue& value, int) {
    V8EngineScope scope(_engine);
    V8ScriptValue newValue = fullUnwrap(_engine, value);
    v8::Local<v8::Value> self = _value.constGet();
    if (self->IsNullOrUndefined()) {
        qCDebug(scriptengine_v8).noquote()
            << "ScriptValueV8Wrapper::setProperty() was called on a value that is null or undefined";
        return;
    }
    if (!self->IsObject()) {
        qCDebug(scriptengine_v8).noquote()
            << "Failed to set property:" + name +
                   " - parent is not an object. Parent details: " + v8ToQString(scope.isolate(), self) +
                   " Type: " + v8ToQString(scope.isolate(), self->TypeOf(scope.isolate()));
        qCDebug(scriptengine_v8).noquote() << _engine->currentContext()->backtrace();
        return;
    }
    v8::Local<v8::Value> local = newValue.constGet();
    if (local.IsEmpty()) {
        local = v8::Undefined(scope.isolate());
    }
    // A throwing setter fails the write; its exception does not reach native code.
    v8::TryCatch tryCatch(scope.isolate());
    QReadLocker inUse(&_lock);
    if (!self.As<v8::Object>()->Set(scope.context(), v8String(scope.isolate(), name), local).FromMaybe(false)) {
        qCDebug(scriptengine_v8).noquote() << "Failed to set property";
    }
}

void ScriptValueV8Wrapper::setProperty(quint32 arrayIndex, const ScriptValue& value, int) {
    V8EngineScope scope(_engine);
    V8ScriptValue newValue = fullUnwrap(_engine, value);
    v8::Local<v8::Value> self = _value.constGet();
    if (self->IsNullOrUndefined()) {
        qCDebug(scriptengine_v8).noquote()
            << "ScriptValueV8Wrapper::setProperty() was called on a value that is null or undefined";
        return;
    }
    if (!self->IsObject()) {
        qCDebug(scriptengine_v8).noquote()
            << "Failed to set property: " + QString::number(arrayIndex) + " - parent is not an object";
        return;
    }
    v8::Local<v8::Value> local = newValue.constGet();
    if (local.IsEmpty()) {
        local = v8::Undefined(scope.isolate());
    }
    v8::TryCatch tryCatch(scope.isolate());
    QReadLocker inUse(&_lock);
    if (!self.As<v8::Object>()->Set(scope.context(), arrayIndex, local).FromMaybe(false)) {
        qCDebug(scriptengine_v8).noquote() << "Failed to set property";
    }
}

void ScriptValueV8Wrapper::setPrototype(const ScriptValue& prototype) {
    ScriptValueV8Wrapper* unwrapped = unwrap(prototype);
    if (!unwrapped) {
        return;
    }
    V8EngineScope scope(_engine);
    V8ScriptValue prototypeValue = fullUnwrap(_engine, prototype);
    v8::Local<v8::Value> proto = prototypeValue.constGet();
    v8::Local<v8::Value> self = _value.constGet();
    if (proto->IsNullOrUndefined() || self->IsNullOrUndefined()) {
        qCDebug(scriptengine_v8).noquote() << "Failed to assign prototype - one of values is null or undefined";
    }
    if (!proto->IsObject() || !self->IsObject()) {
        qCDebug(scriptengine_v8).noquote() << "Failed to assign prototype - one of values is not an object";
        return;
    }
    v8::TryCatch tryCatch(scope.isolate());
    QReadLocker inUse(&_lock);
    if (!self.As<v8::Object>()->SetPrototype(scope.context(), proto).FromMaybe(false)) {
        qCDebug(scriptengine_v8).noquote() << "Failed to assign prototype";
    }
}

bool ScriptValueV8Wrapper::strictlyEquals(const ScriptValue& other) const {
    if (!unwrap(other)) {
        return false;
    }
    V8EngineScope scope(_engine);
    V8ScriptValue otherValue = fullUnwrap(_engine, other);
    return _value.constGet()->StrictEquals(otherValue.constGet());
}

QStringList ScriptValueV8Wrapper::getPropertyNames() const {
    V8EngineScope scope(_engine);
    v8::Local<v8::Value> value = _value.constGet();
    QStringList names;
    if (!value->IsObject()) {
        return names;
    }
    v8::TryCatch tryCatch(scope.isolate());
    v8::Local<v8::Array> list;
    if (!value.As<v8::Object>()->GetPropertyNames(scope.context()).ToLocal(&list)) {
        return names;
    }
    for (uint32_t i = 0; i < list->Length(); ++i) {
        v8::Local<v8::Value> name;
        if (list->Get(scope.context(), i).ToLocal(&name)) {
            names.append(v8ToQString(scope.isolate(), name));
        }
    }
    return names;
}

bool ScriptValueV8Wrapper::toBool() const {
    V8EngineScope scope(_engine);
    return _value.constGet()->BooleanValue(scope.isolate());
}

// Conversions that throw (symbols, throwing valueOf) answer 0 and leave no exception behind.
qint32 ScriptValueV8Wrapper::toInt32() const {
    V8EngineScope scope(_engine);
    v8::TryCatch tryCatch(scope.isolate());
    v8::Local<v8::Integer> integer;
    if (!_value.constGet()->ToInteger(scope.context()).ToLocal(&integer)) {
        return 0;
    }
    return static_cast<qint32>(static_cast<quint32>(static_cast<quint64>(integer->Value())));
}

double ScriptValueV8Wrapper::toInteger() const {
    V8EngineScope scope(_engine);
    v8::TryCatch tryCatch(scope.isolate());
    v8::Local<v8::Integer> integer;
    if (!_value.constGet()->ToInteger(scope.context()).ToLocal(&integer)) {
        return 0.0;
    }
    return static_cast<double>(integer->Value());
}

double ScriptValueV8Wrapper::toNumber() const {
    V8EngineScope scope(_engine);
    v8::TryCatch tryCatch(scope.isolate());
    return _value.constGet()->NumberValue(scope.context()).FromMaybe(0.0);
}

QString ScriptValueV8Wrapper::toString() const {
    V8EngineScope scope(_engine);
    return v8ToQString(scope.isolate(), _value.constGet());
}

quint16 ScriptValueV8Wrapper::toUInt16() const {
    return static_cast<quint16>(toUInt32());
}

quint32 ScriptValueV8Wrapper::toUInt32() const {
    V8EngineScope scope(_engine);
    v8::TryCatch tryCatch(scope.isolate());
    return _value.constGet()->Uint32Value(scope.context()).FromMaybe(0);
}

QVariant ScriptValueV8Wrapper::toVariant() const {
    QVariant result;
    if (!_engine->castValueToVariant(_value, result, QMetaType::UnknownType)) {
        return QVariant();
    }
    return result;
}

QObject* ScriptValueV8Wrapper::toQObject() const {
    QVariant result;
    if (!_engine->castValueToVariant(_value, result, QMetaType::QObjectStar)) {
        return nullptr;
    }
    if (result.userType() == QMetaType::QObjectStar) {
        return result.value<QObject*>();
    }
    if (!result.convert(QMetaType::QObjectStar)) {
        return nullptr;
    }
    return result.value<QObject*>();
}
