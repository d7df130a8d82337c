#pragma once

// The script function of one method name of a wrapped QObject: picks the overload that fits the
// arguments, converts them, invokes the method and converts the result.

#include <QtCore/QList>
#include <QtCore/QMetaMethod>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <vector>

#include "V8Types.h"

class ScriptEngineV8;

class ScriptMethodV8Proxy final : public QObject {
    Q_OBJECT
public:
    ScriptMethodV8Proxy(ScriptEngineV8* engine, QObject* object, const V8ScriptValue& lifetime,
                        const QList<QMetaMethod>& metas, int numMaxParams);
    ~ScriptMethodV8Proxy() override;

    static V8ScriptValue newMethod(ScriptEngineV8* engine, QObject* object, const V8ScriptValue& lifetime,
                                   const QList<QMetaMethod>& metas, int numMaxParams);
    static void callback(const v8::FunctionCallbackInfo<v8::Value>& info);
    void call(const v8::FunctionCallbackInfo<v8::Value>& info);
    QString fullName() const;

private:
    static void weakHandleCallback(const v8::WeakCallbackInfo<ScriptMethodV8Proxy>& info);

    int _numMaxParams;
    ScriptEngineV8* _engine;
    QPointer<QObject> _object;
    v8::Global<v8::Value> _objectLifetime;
    // The function's data object, marked when this proxy goes so later calls throw instead.
    v8::Global<v8::Object> _data;
    QList<QMetaMethod> _metas;
    // A warm module require may be answered before the native method is called.
    bool _answersWarmRequire{false};
    // Parameter types of each of _metas: looking a custom type up by name on every call is costly.
    struct Signature {
        std::vector<int> types;
        QList<QByteArray> names;
    };
    std::vector<Signature> _signatures;
};
