#pragma once

// The proxy of every empty ScriptValue: one static instance, neutral answers, never freed.

#include "ScriptValueProxy.h"

class ScriptValueProxyNull final : public ScriptValueProxy {
public:
    static ScriptValueProxyNull* instance();

    void release() override {}
    ScriptValueProxy* copy() const override { return const_cast<ScriptValueProxyNull*>(this); }
    ScriptValue call(const ScriptValue& thisObject, const ScriptValue& arguments) override;
    ScriptValue call(const ScriptValue& thisObject, const ScriptValueList& args) override;
    ScriptValue construct(const ScriptValue& arguments) override;
    ScriptValue construct(const ScriptValueList& args) override;
    ScriptValue data() const override { return ScriptValue(); }
    ScriptEnginePointer engine() const override;
    bool equals(const ScriptValue& other) const override { return other.isUndefined(); }
    bool isArray() const override { return false; }
    bool isBool() const override { return false; }
    bool isError() const override { return false; }
    bool isFunction() const override { return false; }
    bool isNumber() const override { return false; }
    bool isNull() const override { return false; }
    bool isObject() const override { return false; }
    bool isString() const override { return false; }
    bool isUndefined() const override { return true; }
    bool isValid() const override { return false; }
    bool isVariant() const override { return false; }
    ScriptValueIteratorPointer newIterator() const override;
    ScriptValue property(quint32, int) const override { return ScriptValue(); }
    ScriptValue property(const QString&, int) const override { return ScriptValue(); }
    ScriptValue prototype() const override { return ScriptValue(); }
    void setData(const ScriptValue& value) override;
    bool hasProperty(const QString& name) const override;
    void setProperty(quint32 arrayIndex, const ScriptValue& value, int flags) override;
    void setProperty(const QString& name, const ScriptValue& value, int flags) override;
    void setPrototype(const ScriptValue& prototype) override;
    bool strictlyEquals(const ScriptValue& other) const override { return !other.isValid(); }
    QStringList getPropertyNames() const override { return QStringList(); }
    bool toBool() const override { return false; }
    qint32 toInt32() const override { return 0; }
    double toInteger() const override { return 0.0; }
    double toNumber() const override { return 0.0; }
    QString toString() const override { return QString(); }
    quint16 toUInt16() const override { return 0; }
    quint32 toUInt32() const override { return 0; }
    QVariant toVariant() const override { return QVariant(); }
    QObject* toQObject() const override { return nullptr; }

private:
    ScriptValueProxyNull() = default;
};
