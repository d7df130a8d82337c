// The script function of one method name of a wrapped QObject, with overload resolution.

#include "ScriptMethodV8Proxy.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QVarLengthArray>

#include "../ScriptEngineLogging.h"
#include "../Scriptable.h"
#include "ScriptContextV8Wrapper.h"
#include "ScriptEngineV8.h"
#include "ScriptObjectV8Proxy.h"
#include "ScriptValueV8Wrapper.h"
#include "WarmRequireV8.h"

namespace {

// Qt invokes meta-methods with at most ten arguments.
constexpr int MAX_INVOKE_ARGUMENTS = 10;

} // namespace

ScriptMethodV8Proxy::ScriptMethodV8Proxy(ScriptEngineV8* engine, QObject* object, const V8ScriptValue& lifetime,
                                         const QList<QMetaMethod>& metas, int numMaxParams)
    : _numMaxParams(numMaxParams), _engine(engine), _object(object), _metas(metas),
      _answersWarmRequire(engine->warmRequires() && engine->warmRequires()->isMethod(metas)) {
    _signatures.reserve(size_t(metas.size()));
    for (const QMetaMethod& method : metas) {
        Signature signature;
        for (int i = 0; i < method.parameterCount(); ++i) {
            signature.types.push_back(method.parameterType(i));
        }
        signature.names = method.parameterTypes();
        _signatures.push_back(std::move(signature));
    }
    v8::Isolate* isolate = engine->getIsolate();
    V8IsolateScope isolateScope(isolate);
    v8::HandleScope handleScope(isolate);
    _objectLifetime.Reset(isolate, lifetime.constGet());
    _objectLifetime.SetWeak(this, weakHandleCallback, v8::WeakCallbackType::kParameter);
    QMutexLocker lock(&engine->_proxySetLock);
    engine->_methodProxySet.insert(this);
}

ScriptMethodV8Proxy::~ScriptMethodV8Proxy() {
    {
        QMutexLocker lock(&_engine->_proxySetLock);
        _engine->_methodProxySet.remove(this);
    }
    v8::Isolate* isolate = _engine->getIsolate();
    V8IsolateScope isolateScope(isolate);
    v8::HandleScope handleScope(isolate);
    if (!_data.IsEmpty()) {
        // The function may outlive this proxy; its calls must find no proxy then.
        _data.Get(isolate)->SetAlignedPointerInInternalField(
            0, reinterpret_cast<void*>(ScriptV8Tags::METHOD_DATA_DELETED));
        _data.Reset();
    }
    _objectLifetime.Reset();
}

void ScriptMethodV8Proxy::weakHandleCallback(const v8::WeakCallbackInfo<ScriptMethodV8Proxy>& info) {
    ScriptMethodV8Proxy* proxy = info.GetParameter();
    proxy->_objectLifetime.Reset();
    proxy->deleteLater();
}

V8ScriptValue ScriptMethodV8Proxy::newMethod(ScriptEngineV8* engine, QObject* object, const V8ScriptValue& lifetime,
                                             const QList<QMetaMethod>& metas, int numMaxParams) {
    V8EngineScope scope(engine);
    v8::Isolate* isolate = scope.isolate();
    v8::Local<v8::Object> data = engine->getMethodDataTemplate()->NewInstance(scope.context()).ToLocalChecked();
    auto* proxy = new ScriptMethodV8Proxy(engine, object, lifetime, metas, numMaxParams);
    data->SetAlignedPointerInInternalField(0, reinterpret_cast<void*>(ScriptV8Tags::METHOD_DATA));
    data->SetAlignedPointerInInternalField(1, proxy);
    proxy->_data.Reset(isolate, data);
    proxy->_data.SetWeak();
    v8::Local<v8::Function> function =
        v8::Function::New(scope.context(), callback, data, numMaxParams, v8::ConstructorBehavior::kAllow)
            .ToLocalChecked();
    return V8ScriptValue(engine, function);
}

QString ScriptMethodV8Proxy::fullName() const {
    if (!_object || _metas.isEmpty()) {
        return QString();
    }
    const QString name = QString::fromLatin1(_metas.first().name());
    if (!_object->objectName().isEmpty()) {
        return QString("%1.%2").arg(_object->objectName(), name);
    }
    return QString("%1::%2").arg(QString::fromLatin1(_object->metaObject()->className()), name);
}

void ScriptMethodV8Proxy::callback(const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope handleScope(isolate);
    if (!info.Data()->IsObject()) {
        v8ThrowError(isolate, QStringLiteral("Method value is not an object"));
        return;
    }
    v8::Local<v8::Object> data = info.Data().As<v8::Object>();
    if (data->InternalFieldCount() != 2) {
        v8ThrowError(isolate, QStringLiteral("Incorrect number of internal fields during method call"));
        return;
    }
    void* tag = data->GetAlignedPointerFromInternalField(0);
    if (tag == reinterpret_cast<void*>(ScriptV8Tags::METHOD_DATA_DELETED)) {
        v8ThrowError(isolate, QStringLiteral("Referencing deleted native object"));
        return;
    }
    if (tag != reinterpret_cast<void*>(ScriptV8Tags::METHOD_DATA)) {
        v8ThrowError(isolate, QStringLiteral("Internal field 0 of ScriptMethodV8Proxy V8 object has wrong value"));
        return;
    }
    auto* proxy = static_cast<ScriptMethodV8Proxy*>(data->GetAlignedPointerFromInternalField(1));
    if (proxy->_answersWarmRequire && proxy->_object) {
        WarmRequireV8* warm = proxy->_engine->warmRequires();
        if (warm && warm->answer(info)) {
            return;
        }
    }
    ContextScopeV8 contextGuard(proxy->_engine);
    proxy->call(info);
}

void ScriptMethodV8Proxy::call(const v8::FunctionCallbackInfo<v8::Value>& info) {
    v8::Isolate* isolate = _engine->getIsolate();
    V8EngineScope scope(_engine);
    ContextScopeV8 contextGuard(_engine);
    QObject* object = _object;
    if (!object) {
        v8ThrowError(isolate, QStringLiteral("Referencing deleted native object"));
        return;
    }
    const int numArgs = qMin(info.Length(), _numMaxParams);
    const int scriptValueType = qMetaTypeId<ScriptValue>();

    struct Candidate {
        QMetaMethod method;
        QVarLengthArray<QVariant, MAX_INVOKE_ARGUMENTS> arguments;
        int signature{0};
        int failures{0};
        int penalty{0};
    };
    std::vector<Candidate> candidates;
    for (int m = 0; m < _metas.size(); ++m) {
        const QMetaMethod& method = _metas[m];
        if (method.parameterCount() != numArgs || numArgs > MAX_INVOKE_ARGUMENTS) {
            continue;
        }
        Candidate candidate;
        candidate.method = method;
        candidate.signature = m;
        std::vector<int>& types = _signatures[size_t(m)].types;
        for (int i = 0; i < numArgs; ++i) {
            // A type registered after this proxy was made is looked up again.
            if (types[size_t(i)] == QMetaType::UnknownType) {
                types[size_t(i)] = method.parameterType(i);
            }
            const int type = types[size_t(i)];
            V8ScriptValue argument(_engine, info[i]);
            if (type == QMetaType::UnknownType) {
                qCDebug(scriptengine_v8).noquote()
                    << "One of the arguments is QMetaType::UnknownType for method " + fullName();
            }
            if (type == scriptValueType) {
                candidate.arguments.append(
                    QVariant::fromValue(ScriptValue(new ScriptValueV8Wrapper(_engine, argument))));
                continue;
            }
            QVariant converted;
            if (type == QMetaType::QVariant) {
                if (_engine->castValueToVariant(argument, converted, QMetaType::QVariant)) {
                    candidate.arguments.append(converted);
                } else {
                    ++candidate.failures;
                    candidate.arguments.append(QVariant());
                }
                continue;
            }
            if (_engine->castValueToVariant(argument, converted, type) &&
                (converted.userType() == type || converted.convert(type))) {
                candidate.penalty += _engine->conversionCost(argument, type);
                candidate.arguments.append(converted);
            } else {
                ++candidate.failures;
                candidate.arguments.append(QVariant());
            }
        }
        candidates.push_back(std::move(candidate));
    }

    int chosen = -1;
    int closestMiss = -1;
    for (int i = 0; i < static_cast<int>(candidates.size()); ++i) {
        const Candidate& candidate = candidates[static_cast<size_t>(i)];
        if (candidate.failures > 0) {
            if (closestMiss < 0 || candidate.failures < candidates[static_cast<size_t>(closestMiss)].failures) {
                closestMiss = i;
            }
        } else if (chosen < 0 || candidate.penalty < candidates[static_cast<size_t>(chosen)].penalty) {
            chosen = i;
        }
    }

    if (chosen >= 0) {
        Candidate& candidate = candidates[static_cast<size_t>(chosen)];
        const QMetaMethod& method = candidate.method;
        ScriptContextV8Wrapper ourContext(_engine, &info, scope.context(),
                                          _engine->currentContextV8()->parentContext());
        ScriptContextGuard guard(&ourContext);
        QGenericArgument arguments[MAX_INVOKE_ARGUMENTS];
        const Signature& signature = _signatures[size_t(candidate.signature)];
        const QList<QByteArray>& parameterTypes = signature.names;
        for (int i = 0; i < numArgs; ++i) {
            QVariant& argument = candidate.arguments[i];
            const int type = signature.types[size_t(i)];
            if (type == QMetaType::QVariant) {
                arguments[i] = QGenericArgument("QVariant", &argument);
            } else {
                arguments[i] = QGenericArgument(parameterTypes[i].constData(), argument.data());
            }
        }
        const int returnType = method.returnType();
        if (returnType == QMetaType::UnknownType) {
            qCDebug(scriptengine_v8).noquote() << "returnTypeId == QMetaType::UnknownType for method " + fullName();
            _engine->logBacktrace(QString());
            v8ThrowError(isolate,
                         QString("Cannot call native function %1, its return value has not been registered with Qt")
                             .arg(fullName()));
            return;
        }
        QVariant result;
        QGenericReturnArgument returnArgument;
        if (returnType != QMetaType::Void) {
            result = QVariant(returnType, nullptr);
            returnArgument = QGenericReturnArgument(method.typeName(), result.data());
        }
        bool invoked = false;
        try {
            invoked = method.invoke(object, Qt::DirectConnection, returnArgument, arguments[0], arguments[1],
                                    arguments[2], arguments[3], arguments[4], arguments[5], arguments[6], arguments[7],
                                    arguments[8], arguments[9]);
        } catch (const std::exception& e) {
            v8ThrowError(isolate, QString("Native call of %1 failed: %2").arg(fullName(), QString::fromUtf8(e.what())));
            return;
        } catch (...) {
            v8ThrowError(isolate, QString("Native call of %1 failed").arg(fullName()));
            return;
        }
        if (!invoked) {
            v8ThrowError(isolate, QString("Unexpected: Native call of %1 failed").arg(fullName()));
            return;
        }
        if (returnType != QMetaType::Void) {
            V8ScriptValue value = _engine->castVariantToValue(result);
            if (!value.isEmpty()) {
                info.GetReturnValue().Set(value.constGet());
            }
        }
        return;
    }

    if (closestMiss >= 0) {
        const QMetaMethod& method = candidates[static_cast<size_t>(closestMiss)].method;
        for (int i = 0; i < numArgs; ++i) {
            const int type = method.parameterType(i);
            if (type == scriptValueType) {
                continue;
            }
            V8ScriptValue argument(_engine, info[i]);
            QVariant converted;
            if (!_engine->castValueToVariant(argument, converted, type) ||
                (converted.userType() != type && type != QMetaType::QVariant && !converted.convert(type))) {
                const QString text =
                    QString("Native call of %1 failed: Cannot convert parameter %2 from %3 to %4")
                        .arg(fullName())
                        .arg(i + 1)
                        .arg(_engine->valueType(argument), QString::fromLatin1(QMetaType::typeName(type)));
                qCDebug(scriptengine_v8).noquote() << text << "\n Backtrace:" << _engine->currentContext()->backtrace();
                v8ThrowError(isolate, text);
                return;
            }
        }
        const QString text =
            QString("Native call of %1 failed: could not locate an overload with the requested arguments")
                .arg(fullName());
        qCDebug(scriptengine_v8).noquote() << text;
        v8ThrowError(isolate, text);
        return;
    }
    v8ThrowError(isolate, QString("Native call of %1 failed: unexpected parameter count").arg(fullName()));
}
