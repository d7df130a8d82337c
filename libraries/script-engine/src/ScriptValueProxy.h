#pragma once

// What an engine implements behind a ScriptValue; the empty value has a shared one of its own.

#include "ScriptValue.h"

class ScriptValueProxy {
public:
    virtual void release() = 0;
    virtual ScriptValueProxy* copy() const = 0;
    virtual ScriptValue call(const ScriptValue& thisObject, const ScriptValue& arguments) = 0;
    virtual ScriptValue call(const ScriptValue& thisObject, const ScriptValueList& args) = 0;
    virtual ScriptValue construct(const ScriptValue& arguments) = 0;
    virtual ScriptValue construct(const ScriptValueList& args) = 0;
    virtual ScriptValue data() const = 0;
    virtual ScriptEnginePointer engine() const = 0;
    virtual bool equals(const ScriptValue& other) const = 0;
    virtual bool isArray() const = 0;
    virtual bool isBool() const = 0;
    virtual bool isError() const = 0;
    virtual bool isFunction() const = 0;
    virtual bool isNumber() const = 0;
    virtual bool isNull() const = 0;
    virtual bool isObject() const = 0;
    virtual bool isString() const = 0;
    virtual bool isUndefined() const = 0;
    virtual bool isValid() const = 0;
    virtual bool isVariant() const = 0;
    virtual ScriptValueIteratorPointer newIterator() const = 0;
    virtual ScriptValue property(quint32 arrayIndex, int mode) const = 0;
    virtual ScriptValue property(const QString& name, int mode) const = 0;
    virtual ScriptValue prototype() const = 0;
    virtual void setData(const ScriptValue& value) = 0;
    virtual bool hasProperty(const QString& name) const = 0;
    virtual void setProperty(quint32 arrayIndex, const ScriptValue& value, int flags) = 0;
    virtual void setProperty(const QString& name, const ScriptValue& value, int flags) = 0;
    virtual void setPrototype(const ScriptValue& prototype) = 0;
    virtual bool strictlyEquals(const ScriptValue& other) const = 0;
    virtual QStringList getPropertyNames() const = 0;
    virtual bool toBool() const = 0;
    virtual qint32 toInt32() const = 0;
    virtual double toInteger() const = 0;
    virtual double toNumber() const = 0;
    virtual QString toString() const = 0;
    virtual quint16 toUInt16() const = 0;
    virtual quint32 toUInt32() const = 0;
    virtual QVariant toVariant() const = 0;
    virtual QObject* toQObject() const = 0;

protected:
    virtual ~ScriptValueProxy() = default;
};
