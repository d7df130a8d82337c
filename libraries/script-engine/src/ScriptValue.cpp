// The engine-independent handle of one script value.

#include "ScriptValue.h"

#include "ScriptEngine.h"
#include "ScriptEngineLogging.h"
#include "ScriptValueProxyNull.h"

ScriptValue::ScriptValue() : _proxy(ScriptValueProxyNull::instance()) {}

ScriptValue::ScriptValue(const ScriptValue& other) : _proxy(other._proxy->copy()) {}

ScriptValue& ScriptValue::operator=(const ScriptValue& other) {
    // Copy first: assigning a value to itself must not release the only reference.
    ScriptValueProxy* copied = other._proxy->copy();
    _proxy->release();
    _proxy = copied;
    return *this;
}

ScriptValue::~ScriptValue() {
    _proxy->release();
}

ScriptValue ScriptValue::call(const ScriptValue& thisObject, const ScriptValueList& args) const {
    if (_proxy == ScriptValueProxyNull::instance()) {
        return _proxy->call(thisObject, args);
    }
    if (!_proxy->engine()) {
        qCDebug(scriptengine).noquote() << "Call to deleted or non-existing script engine";
        return ScriptValue();
    }
    return _proxy->call(thisObject, args);
}

ScriptValue ScriptValue::call(const ScriptValue& thisObject, const ScriptValue& arguments) const {
    return _proxy->call(thisObject, arguments);
}

ScriptValue ScriptValue::construct(const ScriptValueList& args) const {
    return _proxy->construct(args);
}

ScriptValue ScriptValue::construct(const ScriptValue& arguments) const {
    return _proxy->construct(arguments);
}

ScriptValue ScriptValue::data() const {
    return _proxy->data();
}

ScriptEnginePointer ScriptValue::engine() const {
    return _proxy->engine();
}

bool ScriptValue::equals(const ScriptValue& other) const {
    return _proxy->equals(other);
}

bool ScriptValue::isArray() const {
    return _proxy->isArray();
}

bool ScriptValue::isBool() const {
    return _proxy->isBool();
}

bool ScriptValue::isError() const {
    return _proxy->isError();
}

bool ScriptValue::isFunction() const {
    return _proxy->isFunction();
}

bool ScriptValue::isNumber() const {
    return _proxy->isNumber();
}

bool ScriptValue::isNull() const {
    return _proxy->isNull();
}

bool ScriptValue::isObject() const {
    return _proxy->isObject();
}

bool ScriptValue::isString() const {
    return _proxy->isString();
}

bool ScriptValue::isUndefined() const {
    return _proxy->isUndefined();
}

bool ScriptValue::isValid() const {
    return _proxy->isValid();
}

bool ScriptValue::isVariant() const {
    return _proxy->isVariant();
}

ScriptValueIteratorPointer ScriptValue::newIterator() const {
    return _proxy->newIterator();
}

ScriptValue ScriptValue::property(quint32 arrayIndex, int mode) const {
    return _proxy->property(arrayIndex, mode);
}

ScriptValue ScriptValue::property(const QString& name, int mode) const {
    return _proxy->property(name, mode);
}

ScriptValue ScriptValue::prototype() const {
    return _proxy->prototype();
}

void ScriptValue::setData(const ScriptValue& value) {
    _proxy->setData(value);
}

bool ScriptValue::hasProperty(const QString& name) const {
    return _proxy->hasProperty(name);
}

void ScriptValue::setProperty(quint32 arrayIndex, const ScriptValue& value, int flags) {
    _proxy->setProperty(arrayIndex, value, flags);
}

void ScriptValue::setProperty(const QString& name, const ScriptValue& value, int flags) {
    _proxy->setProperty(name, value, flags);
}

void ScriptValue::setProperty(const QString& name, const QVariant& value, int flags) {
    ScriptEnginePointer scriptEngine = _proxy->engine();
    if (scriptEngine) {
        _proxy->setProperty(name, scriptEngine->newVariant(value), flags);
    }
}

void ScriptValue::setPrototype(const ScriptValue& prototype) {
    _proxy->setPrototype(prototype);
}

bool ScriptValue::strictlyEquals(const ScriptValue& other) const {
    return _proxy->strictlyEquals(other);
}

QStringList ScriptValue::getPropertyNames() const {
    return _proxy->getPropertyNames();
}

bool ScriptValue::toBool() const {
    return _proxy->toBool();
}

qint32 ScriptValue::toInt32() const {
    return _proxy->toInt32();
}

double ScriptValue::toInteger() const {
    return _proxy->toInteger();
}

double ScriptValue::toNumber() const {
    return _proxy->toNumber();
}

QString ScriptValue::toString() const {
    return _proxy->toString();
}

quint16 ScriptValue::toUInt16() const {
    return _proxy->toUInt16();
}

quint32 ScriptValue::toUInt32() const {
    return _proxy->toUInt32();
}

QVariant ScriptValue::toVariant() const {
    return _proxy->toVariant();
}

QObject* ScriptValue::toQObject() const {
    return _proxy->toQObject();
}
