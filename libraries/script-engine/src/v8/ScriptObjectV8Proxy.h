#pragma once

// Makes a QObject visible to scripts: member tables read once from its meta-object, answered by
// named-property interceptors on one V8 object. One proxy per engine and object.

#include <memory>
#include <unordered_map>
#include <vector>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMetaMethod>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include "../ScriptEngine.h"
#include "V8Types.h"

class ScriptEngineV8;
class ScriptSignalV8Proxy;

// Tags in internal field 0 of the proxies' script objects.
namespace ScriptV8Tags {
constexpr quintptr OBJECT_PROXY = 0x13370000;
constexpr quintptr OBJECT_PROXY_DELETED = 0x13370010;
constexpr quintptr VARIANT_PROXY = 0x13371000;
constexpr quintptr METHOD_DATA = 0x13373000;
constexpr quintptr METHOD_DATA_DELETED = 0x13373010;
constexpr quintptr VARIANT_VALUE = 0x13374000;
} // namespace ScriptV8Tags

struct ProxyPropertyEntry {
    QString name;
    int flags{0};
    int id{0};
};

struct ProxyMethodEntry {
    QString name;
    int numMaxParams{0};
    QList<QMetaMethod> methods;
    int id{0};
};

struct ProxySignalEntry {
    QString name;
    QMetaMethod signal;
    int id{0};
};

// What scripts see of one class under one set of wrap options. Built once and shared by every
// wrapped object of the class: reading the meta-object per object cost more than the wrapping.
struct ProxyMemberTable {
    QHash<uint, ProxyPropertyEntry> props;
    QHash<uint, ProxyMethodEntry> methods;
    QHash<uint, ProxySignalEntry> signalEntries;
    QHash<QString, const ProxyPropertyEntry*> propNameMap;
    QHash<QString, const ProxyMethodEntry*> methodNameMap;
    QHash<QString, uint> signalNameMap;

    static std::shared_ptr<const ProxyMemberTable> forClass(const QMetaObject* meta,
                                                            ScriptEngine::QObjectWrapOptions options);
};

// The member names of one table as internalised strings of one engine, so that the interceptors
// find a member without turning the V8 name into text. Used under the engine's lock only.
class ProxyNameIndex {
public:
    ProxyNameIndex(v8::Isolate* isolate, const ProxyMemberTable& table);
    // The member's kind and index (as findMember gives them), or 0.
    int find(v8::Isolate* isolate, v8::Local<v8::Name> name) const;

private:
    struct Entry {
        v8::Global<v8::String> name;
        int id;
    };
    // By the strings' own hash, which V8 keeps with every internalised string.
    std::unordered_map<uint32_t, std::vector<Entry>> _entries;
};

class ScriptObjectV8Proxy {
public:
    enum MemberKind { PROPERTY = 0x1000, METHOD = 0x2000, SIGNAL = 0x3000, KIND_MASK = 0xF000 };
    enum Access { HandlesReadAccess = 1, HandlesWriteAccess = 2 };
    enum Flags { ReadOnly = 0x01, PropertyFlags = 0x3A, MemberFlags = 0x23 };

    ScriptObjectV8Proxy(ScriptEngineV8* engine, QObject* object, bool ownsObject,
                        ScriptEngine::QObjectWrapOptions options);
    virtual ~ScriptObjectV8Proxy();

    virtual QString name() const;
    virtual V8ScriptValue memberValue(const V8ScriptValue& object, v8::Local<v8::Name> name, int id);
    virtual int memberFlags(const V8ScriptValue& object, v8::Local<v8::Name> name, int id);
    virtual int findMember(const V8ScriptValue& object, v8::Local<v8::Name> name, int access, int* id);
    virtual void setMemberValue(const V8ScriptValue& object, v8::Local<v8::Name> name, int id,
                                v8::Local<v8::Value> value);

    static V8ScriptValue newQObject(ScriptEngineV8* engine, QObject* object,
                                    ScriptEngine::ValueOwnership ownership = ScriptEngine::QtOwnership,
                                    ScriptEngine::QObjectWrapOptions options = 0);
    static ScriptObjectV8Proxy* unwrapProxy(const V8ScriptValue& value);
    static ScriptObjectV8Proxy* unwrapProxy(v8::Isolate* isolate, v8::Local<v8::Value> value);
    static QObject* unwrap(const V8ScriptValue& value);
    static QObject* unwrap(v8::Isolate* isolate, v8::Local<v8::Value> value);

    v8::Local<v8::Array> getPropertyNames();
    // Property access from the interceptors, on local handles (no persistent handle per access).
    v8::Local<v8::Value> readProperty(v8::Local<v8::Value> object, uint index);
    void writeProperty(v8::Local<v8::Value> object, uint index, v8::Local<v8::Value> value);
    V8ScriptValue scriptObject() const;
    QObject* object() const { return _object; }
    bool ownsObject() const { return _ownsObject; }
    QList<ScriptSignalV8Proxy*> liveSignals() const;

    static void v8Get(v8::Local<v8::Name> name, const v8::PropertyCallbackInfo<v8::Value>& info);
    static void v8Set(v8::Local<v8::Name> name, v8::Local<v8::Value> value,
                      const v8::PropertyCallbackInfo<v8::Value>& info);
    static void v8GetPropertyNames(const v8::PropertyCallbackInfo<v8::Array>& info);

private:
    void investigate();
    static void weakHandleCallback(const v8::WeakCallbackInfo<ScriptObjectV8Proxy>& info);

    ScriptEngineV8* _engine;
    ScriptEngine::QObjectWrapOptions _wrapOptions;
    std::shared_ptr<const ProxyMemberTable> _members;
    const ProxyNameIndex* _names{nullptr};
    const QHash<uint, ProxyPropertyEntry>& _props;
    const QHash<uint, ProxyMethodEntry>& _methods;
    const QHash<uint, ProxySignalEntry>& _signals;
    QHash<uint, QPointer<ScriptSignalV8Proxy>> _signalInstances;
    bool _ownsObject;
    QPointer<QObject> _object;
    v8::Global<v8::Object> _v8Object;
};
