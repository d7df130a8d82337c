#pragma once

// The script object of one signal of a wrapped QObject: scripts connect functions to it, and every
// emission calls them with the signal's arguments.

#include <QtCore/QList>
#include <QtCore/QMetaMethod>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <ReadWriteLockable.h>

#include "../ScriptValue.h"
#include "../Scriptable.h"
#include "V8Types.h"

class ScriptEngineV8;

class ScriptSignalV8ProxyBase : public QObject, protected Scriptable {
    Q_OBJECT
public:
    Q_INVOKABLE virtual void connect(ScriptValue arg0, ScriptValue arg1 = ScriptValue()) = 0;
    Q_INVOKABLE virtual void disconnect(ScriptValue arg0, ScriptValue arg1 = ScriptValue()) = 0;
};

class ScriptSignalV8Proxy final : public ScriptSignalV8ProxyBase, public ReadWriteLockable {
public:
    ScriptSignalV8Proxy(ScriptEngineV8* engine, QObject* object, const V8ScriptValue& lifetime,
                        const QMetaMethod& meta);
    ~ScriptSignalV8Proxy() override;

    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override;
    void connect(ScriptValue arg0, ScriptValue arg1 = ScriptValue()) override;
    void disconnect(ScriptValue arg0, ScriptValue arg1 = ScriptValue()) override;
    void dropAllConnections();
    QString fullName() const;

private:
    struct Connection {
        V8ScriptValue thisValue;
        V8ScriptValue callback;
    };
    bool chooseForm(const ScriptValue& arg0, const ScriptValue& arg1, V8ScriptValue& thisValue,
                    V8ScriptValue& callback) const;
    int findConnection(const V8ScriptValue& thisValue, const V8ScriptValue& callback) const;
    static void weakHandleCallback(const v8::WeakCallbackInfo<ScriptSignalV8Proxy>& info);

    ScriptEngineV8* _engine;
    QPointer<QObject> _object;
    v8::Global<v8::Value> _objectLifetime;
    QMetaMethod _meta;
    int _metaCallId;
    QList<Connection> _connections;
    bool _isConnected{false};
    bool _cleanup{false};
};
