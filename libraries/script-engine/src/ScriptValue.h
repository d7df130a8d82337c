#pragma once

// The engine-independent handle of one script value; the engine's own proxy does the work.

#include <memory>

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class QObject;
class ScriptEngine;
class ScriptValue;
class ScriptValueIterator;
class ScriptValueProxy;
using ScriptEnginePointer = std::shared_ptr<ScriptEngine>;
using ScriptValueIteratorPointer = std::shared_ptr<ScriptValueIterator>;
using ScriptValueList = QList<ScriptValue>;

class ScriptValue {
public:
    // Passed through to engines; the V8 engine ignores both.
    enum ResolveFlags { ResolveLocal = 0, ResolvePrototype = 1 };
    enum PropertyFlags {
        ReadOnly = 0x1,
        Undeletable = 0x2,
        SkipInEnumeration = 0x4,
        PropertyGetter = 0x8,
        PropertySetter = 0x10,
        QObjectMember = 0x20,
        KeepExistingFlags = 0x800,
    };

    ScriptValue();
    explicit ScriptValue(ScriptValueProxy* proxy) : _proxy(proxy) {}
    ScriptValue(const ScriptValue& other);
    ScriptValue& operator=(const ScriptValue& other);
    ~ScriptValue();

    ScriptValue call(const ScriptValue& thisObject = ScriptValue(),
                     const ScriptValueList& args = ScriptValueList()) const;
    ScriptValue call(const ScriptValue& thisObject, const ScriptValue& arguments) const;
    ScriptValue construct(const ScriptValueList& args = ScriptValueList()) const;
    ScriptValue construct(const ScriptValue& arguments) const;
    ScriptValue data() const;
    ScriptEnginePointer engine() const;
    bool equals(const ScriptValue& other) const;
    bool isArray() const;
    bool isBool() const;
    bool isError() const;
    bool isFunction() const;
    bool isNumber() const;
    bool isNull() const;
    bool isObject() const;
    bool isString() const;
    bool isUndefined() const;
    bool isValid() const;
    bool isVariant() const;
    ScriptValueIteratorPointer newIterator() const;
    ScriptValue property(quint32 arrayIndex, int mode = ResolvePrototype) const;
    ScriptValue property(const QString& name, int mode = ResolvePrototype) const;
    ScriptValue prototype() const;
    void setData(const ScriptValue& value);
    bool hasProperty(const QString& name) const;
    void setProperty(quint32 arrayIndex, const ScriptValue& value, int flags = KeepExistingFlags);
    void setProperty(const QString& name, const ScriptValue& value, int flags = KeepExistingFlags);
    void setProperty(const QString& name, const QVariant& value, int flags = KeepExistingFlags);
    void setPrototype(const ScriptValue& prototype);
    bool strictlyEquals(const ScriptValue& other) const;
    QStringList getPropertyNames() const;
    bool toBool() const;
    qint32 toInt32() const;
    double toInteger() const;
    double toNumber() const;
    QString toString() const;
    quint16 toUInt16() const;
    quint32 toUInt32() const;
    QVariant toVariant() const;
    QObject* toQObject() const;

    ScriptValueProxy* ptr() const { return _proxy; }

private:
    ScriptValueProxy* _proxy;
};
Q_DECLARE_METATYPE(ScriptValue)
Q_DECLARE_METATYPE(ScriptValueList)
