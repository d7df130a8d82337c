#pragma once

// The ScriptValueProxy of a value living in a V8 engine.

#include <QtCore/QReadWriteLock>

#include "../ScriptValueProxy.h"
#include "V8Types.h"

class ScriptEngineV8;

class ScriptValueV8Wrapper final : public ScriptValueProxy {
public:
    ScriptValueV8Wrapper(ScriptEngineV8* engine, const V8ScriptValue& value) : _engine(engine), _value(value) {}

    static ScriptValueV8Wrapper* unwrap(const ScriptValue& value);
    // The value as a V8 value of the target engine, converting through a variant when needed.
    static V8ScriptValue fullUnwrap(ScriptEngineV8* engine, const ScriptValue& value);
    const V8ScriptValue& toV8Value() const { return _value; }
    ScriptEngineV8* engineV8() const { return _engine; }

    void release() override;
    ScriptValueProxy* copy() const override;
    ScriptValue call(const ScriptValue& thisObject, const ScriptValue& arguments) override;
    ScriptValue call(const ScriptValue& thisObject, const ScriptValueList& args) override;
    ScriptValue construct(const ScriptValue& arguments) override;
    ScriptValue construct(const ScriptValueList& args) override;
    ScriptValue data() const override;
    ScriptEnginePointer engine() const override;
    bool equals(const ScriptValue& other) const override;
    bool isArray() const override;
    bool isBool() const override;
    bool isError() const override;
    bool isFunction() const override;
    bool isNumber() const override;
    bool isNull() const override;
    bool isObject() const override;
    bool isString() const override;
    bool isUndefined() const override;
    bool isValid() const override;
    bool isVariant() const override;
    ScriptValueIteratorPointer newIterator() const override;
    ScriptValue property(quint32 arrayIndex, int mode) const override;
    ScriptValue property(const QString& name, int mode) const override;
    ScriptValue prototype() const override;
    void setData(const ScriptValue& value) override;
    bool hasProperty(const QString& name) const override;
    void setProperty(quint32 arrayIndex, const ScriptValue& value, int flags) override;
    void setProperty(const QString& name, const ScriptValue& value, int flags) override;
    void setPrototype(const ScriptValue& prototype) override;
    bool strictlyEquals(const ScriptValue& other) const override;
    QStringList getPropertyNames() const override;
    bool toBool() const override;
    qint32 toInt32() const override;
    double toInteger() const override;
    double toNumber() const override;
    QString toString() const override;
    quint16 toUInt16() const override;
    quint32 toUInt32() const override;
    QVariant toVariant() const override;
    QObject* toQObject() const override;

    // Deletes the wrapper unless one of its calls is running; answers whether it did.
    bool tryRelease();

private:
    ~ScriptValueV8Wrapper() override = default;
    ScriptValue makeValue(v8::Local<v8::Value> value) const;

    ScriptEngineV8* _engine;
    V8ScriptValue _value;
    mutable QReadWriteLock _lock;
};
