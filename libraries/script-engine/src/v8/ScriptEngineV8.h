#pragma once

// The V8 implementation of ScriptEngine: one isolate per engine, a stack of contexts, conversions
// between V8 values and Qt variants, and the registry of the proxies that expose Qt objects.

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSet>

#include <v8-profiler.h>
#include <v8.h>

#include "../ScriptEngine.h"
#include "V8Types.h"

class ScriptContextV8Wrapper;
class ScriptMethodV8Proxy;
class ProxyNameIndex;
struct ProxyMemberTable;
class ScriptObjectV8Proxy;
class ScriptSignalV8Proxy;
class ScriptValueV8Wrapper;
class ScriptVariantV8Proxy;
class WarmRequireV8;

class ScriptEngineV8 final : public ScriptEngine, public std::enable_shared_from_this<ScriptEngineV8> {
    Q_OBJECT
public:
    explicit ScriptEngineV8(ScriptEngineOwner* owner = nullptr);
    ~ScriptEngineV8() override;

    // ScriptEngine
    void clearExceptions() override;
    ScriptContext* currentContext() const override;
    Q_INVOKABLE ScriptValue evaluate(const ScriptProgramPointer& program) override;
    Q_INVOKABLE ScriptValue evaluate(const QString& sourceCode, const QString& fileName = QString()) override;
    Q_INVOKABLE ScriptValue evaluateInClosure(const ScriptValue& locals, const ScriptProgramPointer& program) override;
    ScriptValue globalObject() override;
    bool hasUncaughtException() const override;
    bool isEvaluating() const override;
    ScriptValue checkScriptSyntax(ScriptProgramPointer program) override;
    ScriptValue newArray(uint length = 0) override;
    ScriptValue newArrayBuffer(const QByteArray& message) override;
    ScriptValue adoptArrayBuffer(QByteArray bytes) override;
    std::unique_ptr<Hold> hold() override;
    std::unique_ptr<Hold> keepThreadState() override;
    QByteArray viewArrayBuffer(const ScriptValue& value) override;
    ScriptValue newRecord(const RecordField* fields, int count) override;
    void setLazyProperty(ScriptValue object, const QString& name, TextOfBytes compute,
                         const QByteArray& bytes) override;
    ScriptValue newFunction(FunctionSignature fun, int length = 0) override;
    ScriptValue newObject() override;
    ScriptProgramPointer newProgram(const QString& sourceCode, const QString& fileName) override;
    ScriptValue newQObject(QObject* object, ValueOwnership ownership = QtOwnership,
                           QObjectWrapOptions options = 0) override;
    ScriptValue newValue(const char* value) override;
    ScriptValue newValue(QLatin1String value) override;
    ScriptValue newValue(const QString& value) override;
    ScriptValue newValue(double value) override;
    ScriptValue newValue(int value) override;
    ScriptValue newValue(uint value) override;
    ScriptValue newValue(bool value) override;
    ScriptValue newVariant(const QVariant& value) override;
    ScriptValue nullValue() override;
    ScriptValue makeError(const ScriptValue& other, const QString& type = QStringLiteral("Error")) override;
    bool raiseException(const QString& error, const QString& reason = QString()) override;
    bool raiseException(const ScriptValue& exception, const QString& reason = QString()) override;
    Q_INVOKABLE void registerEnum(const QString& enumName, QMetaEnum newEnum) override;
    Q_INVOKABLE void registerFunction(const QString& parent, const QString& name, FunctionSignature fun,
                                      int numArguments = -1) override;
    Q_INVOKABLE void registerFunction(const QString& name, FunctionSignature fun, int numArguments = -1) override;
    Q_INVOKABLE void registerGetterSetter(const QString& name, FunctionSignature getter, FunctionSignature setter,
                                          const QString& parent = QString()) override;
    Q_INVOKABLE void registerGlobalObject(const QString& name, QObject* object,
                                          ValueOwnership ownership = QtOwnership) override;
    void setDefaultPrototype(int metaTypeId, const ScriptValue& prototype) override;
    void setObjectName(const QString& name) override;
    bool setProperty(const char* name, const QVariant& value) override;
    QThread* thread() const override;
    void setThread(QThread* thread) override;
    ScriptValue undefinedValue() override;
    std::shared_ptr<ScriptException> cloneUncaughtException() const override;
    void updateMemoryCost(const qint64& deltaSize) override;
    bool requestGarbageCollection() override;
    void compileTest() override;
    QString describeValue(const ScriptValue& value) override;
    QString describeValueMembers(const ScriptValue& value) override;
    void logBacktrace(const QString& title) override;
    EngineMemoryStatistics getMemoryUsageStatistics() override;
    void startCollectingObjectStatistics() override;
    void dumpHeapObjectStatistics() override;
    void startProfiling() override;
    void stopProfilingAndSave() override;
    void deleteSignalProxies() override;
    ScriptValue create(int type, const void* ptr) override;
    QVariant convert(const ScriptValue& value, int typeId) override;
    void registerCustomType(int type, MarshalFunction marshalFunc, DemarshalFunction demarshalFunc) override;
    QStringList currentScriptNames() override;
    bool releasePendingValues() override;

    Q_INVOKABLE void registerValue(const QString& valueName, V8ScriptValue value);

    // V8 side
    v8::Isolate* getIsolate() const { return _isolate; }
    // An internalised V8 string for a property name native code reads by name; kept across calls,
    // since native code reads the same few names (and module URLs) over and over. Needs the
    // isolate locked and a handle scope.
    v8::Local<v8::String> nameString(const QString& name);
    // The member names of a wrapped class as this engine's strings, made at the first object of
    // the class and kept with the engine. Needs the isolate locked.
    const ProxyNameIndex* proxyNameIndex(const ProxyMemberTable* table);
    const std::shared_ptr<V8IsolateHolder>& isolateHolder() const { return _isolateHolder; }
    // The V8 context of the top of the context stack; needs a handle scope.
    v8::Local<v8::Context> getContext();
    ScriptContextV8Wrapper* currentContextV8() const;
    std::shared_ptr<ScriptContextV8Wrapper> pushContext(v8::Local<v8::Context> context);
    void popContext();
    ScriptEngineOwner* owner() const override { return _owner; }
    void terminateExecution() override;
    ScriptValue takeClosureException() override;
    void answerWarmRequiresOf(const QMetaMethod& method) override;
    void rememberWarmRequire(const QString& callerFile, const QString& moduleId, const QString& modulePath,
                             const ScriptValue& jsRequire, const ScriptValue& cache, const ScriptValue& module,
                             std::function<bool()> stillAllowed) override;
    void forgetWarmRequires() override;
    WarmRequireV8* warmRequires() const { return _warmRequires.get(); }
    // Whether every context of the stack is this one, so that script frames show one file only.
    bool runsAlone(v8::Local<v8::Context> context) const;
    std::shared_ptr<ScriptEngineV8> sharedEngine() const {
        return std::const_pointer_cast<ScriptEngineV8>(weak_from_this().lock());
    }
    V8ScriptValue newMethod(QObject* object, V8ScriptValue lifetime, const QList<QMetaMethod>& metas, int numMaxParams);

    // Conversions between V8 values and variants
    bool castValueToVariant(const V8ScriptValue& value, QVariant& destination, int destinationType);
    V8ScriptValue castVariantToValue(const QVariant& value);
    // The same on local handles, for callers inside V8 callbacks that already hold the engine's scopes.
    bool castLocalToVariant(v8::Local<v8::Value> value, QVariant& destination, int destinationType);
    v8::Local<v8::Value> castVariantToLocal(const QVariant& value) { return castVariantToValueLocal(value); }
    int conversionCost(const V8ScriptValue& value, int destinationType);
    QString valueType(const V8ScriptValue& value);

    // Diagnostics of caught exceptions
    QString formatErrorMessageFromTryCatch(v8::TryCatch& tryCatch);
    QString tryCatchResourceName(v8::TryCatch& tryCatch);
    int tryCatchLine(v8::TryCatch& tryCatch);
    QString valueDetails(v8::Local<v8::Value> value);
    // Reports a script error to the owner, or logs it without one.
    void reportScriptError(const QString& message, const QString& fileName, int line);
    void setUncaughtException(v8::TryCatch& tryCatch, const QString& reason);
    void recordEngineException(const QString& message, const QString& info);
    void storeGlobalObjectContents();

    // Templates, made once per engine
    v8::Local<v8::ObjectTemplate> getFunctionDataTemplate();
    v8::Local<v8::ObjectTemplate> getObjectProxyTemplate();
    v8::Local<v8::ObjectTemplate> getMethodDataTemplate();
    v8::Local<v8::ObjectTemplate> getVariantDataTemplate();
    v8::Local<v8::ObjectTemplate> getVariantProxyTemplate();

    // Bookkeeping of the proxies (their own Parts use these)
    QMutex _qobjectWrapperMapProtect;
    QHash<QObject*, std::weak_ptr<ScriptObjectV8Proxy>> _qobjectWrapperMap;
    QHash<QObject*, std::shared_ptr<ScriptObjectV8Proxy>> _qobjectWrapperMapV8;
    QReadWriteLock _signalProxySetLock;
    QSet<ScriptSignalV8Proxy*> _signalProxySet;
    // Method and variant proxies still alive; the engine frees the rest before its isolate goes.
    QMutex _proxySetLock;
    QSet<ScriptMethodV8Proxy*> _methodProxySet;
    QSet<ScriptVariantV8Proxy*> _variantProxySet;
    bool isShuttingDown() const { return _shuttingDown; }

    void addPendingValueRelease(ScriptValueV8Wrapper* wrapper);

    // Bounds of the conversion of script objects to variants: nested deeper fails.
    static constexpr int MAX_CONVERSION_DEPTH = 512;
    // Arrays longer than this are not converted to native lists.
    static constexpr quint32 MAX_LIST_LENGTH = 1u << 24;

private:
    bool onEngineThread(const char* operation) const;
    bool convertJSArrayToVariant(v8::Local<v8::Array> array, QVariant& destination);
    bool convertJSObjectToVariant(v8::Local<v8::Object> object, QVariant& destination);
    bool castValueToVariantLocal(v8::Local<v8::Value> value, QVariant& destination, int destinationType);
    v8::Local<v8::Value> castVariantToValueLocal(const QVariant& value);
    bool enterObjectConversion(v8::Local<v8::Object> object);
    void recordException(const std::shared_ptr<ScriptException>& exception);
    bool raiseExceptionV8(const V8ScriptValue& value);
    v8::Local<v8::ObjectTemplate> makeTemplate(v8::Global<v8::ObjectTemplate>& slot, int fields, bool objectProxy,
                                               bool variantProxy);
    ScriptValue wrap(v8::Local<v8::Value> value);
    void pumpPlatform();

    ScriptEngineOwner* _owner;
    QMutex _pendingValueReleasesLock;
    QList<ScriptValueV8Wrapper*> _pendingValueReleases;
    std::shared_ptr<ScriptException> _uncaughtException;
    std::shared_ptr<V8IsolateHolder> _isolateHolder;
    v8::Isolate* _isolate{nullptr};
    mutable QReadWriteLock _customTypesLock{QReadWriteLock::Recursive};
    QHash<int, QPair<MarshalFunction, DemarshalFunction>> _customTypes;
    QHash<int, V8ScriptValue> _defaultPrototypes;
    ScriptValue _keptNullValue;
    ScriptValue _closureException;
    ScriptValue _keptUndefinedValue;
    QList<std::shared_ptr<ScriptContextV8Wrapper>> _contextStack;
    v8::Global<v8::Object> _storedGlobalContents;
    bool _globalContentsStored{false};
    v8::Global<v8::ObjectTemplate> _functionDataTemplate;
    v8::Global<v8::ObjectTemplate> _objectProxyTemplate;
    v8::Global<v8::ObjectTemplate> _methodDataTemplate;
    v8::Global<v8::ObjectTemplate> _variantDataTemplate;
    v8::Global<v8::ObjectTemplate> _variantProxyTemplate;
    int _evaluationDepth{0};
    v8::CpuProfiler* _profiler{nullptr};
    v8::Global<v8::String> _profileTitle;
    std::unordered_map<QString, v8::Global<v8::String>> _nameStrings;
    std::unordered_map<const ProxyMemberTable*, std::unique_ptr<ProxyNameIndex>> _proxyNameIndexes;
    // newRecord's shapes, by their fields' names and kinds.
    std::unordered_map<QString, v8::Global<v8::ObjectTemplate>> _recordTemplates;
    // The shape newRecord used last, matched again without building its key.
    struct LastRecordShape {
        std::vector<QString> names;
        std::vector<bool> lazy;
        v8::Global<v8::ObjectTemplate>* shape{nullptr};
    } _lastRecordShape;
    int _conversionDepth{0};
    std::vector<v8::Local<v8::Object>> _conversionStack;
    bool _conversionAborted{false};
    bool _shuttingDown{false};
    std::unique_ptr<WarmRequireV8> _warmRequires;

    friend ScriptEnginePointer newScriptEngine(ScriptEngineOwner* owner);
};

// The one process-wide platform V8 runs on; made with the first engine.
v8::Platform* scriptEngineV8Platform();
