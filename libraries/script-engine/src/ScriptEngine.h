#pragma once

// The engine-independent face of a script engine: values, evaluation, registration, diagnostics.

#include <functional>
#include <memory>

#include <QtCore/QMetaEnum>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include "ScriptContext.h"
#include "ScriptProgram.h"
#include "ScriptValue.h"

class QByteArray;
class QMetaMethod;
class QLatin1String;
class QThread;
class ScriptEngineOwner;
class ScriptException;

// Byte counts of the engine's heap.
struct EngineMemoryStatistics {
    quint64 totalHeapSize{0};
    quint64 usedHeapSize{0};
    quint64 totalAvailableSize{0};
    quint64 totalGlobalHandlesSize{0};
    quint64 usedGlobalHandlesSize{0};
};

class ScriptEngine : public QObject {
    Q_OBJECT
public:
    using FunctionSignature = ScriptValue (*)(ScriptContext* context, ScriptEngine* engine);
    using MarshalFunction = ScriptValue (*)(ScriptEngine* engine, const void* value);
    using DemarshalFunction = bool (*)(const ScriptValue& value, QVariant& destination);

    enum ValueOwnership { QtOwnership = 0, ScriptOwnership = 1, AutoOwnership = 2 };
    enum QObjectWrapOption {
        ExcludeSuperClassMethods = 0x02,
        ExcludeSuperClassProperties = 0x04,
        ExcludeSlots = 0x20,
        ExcludeDeleteLater = 0x200,
    };
    using QObjectWrapOptions = int;

    virtual void clearExceptions() = 0;
    virtual ScriptContext* currentContext() const = 0;
    virtual ScriptValue evaluate(const ScriptProgramPointer& program) = 0;
    virtual ScriptValue evaluate(const QString& sourceCode, const QString& fileName = QString()) = 0;
    virtual ScriptValue evaluateInClosure(const ScriptValue& locals, const ScriptProgramPointer& program) = 0;
    virtual ScriptValue globalObject() { return ScriptValue(); }
    virtual bool hasUncaughtException() const = 0;
    virtual bool isEvaluating() const = 0;
    virtual ScriptValue checkScriptSyntax(ScriptProgramPointer program) = 0;
    virtual ScriptValue newArray(uint length = 0) = 0;
    virtual ScriptValue newArrayBuffer(const QByteArray& message) = 0;
    // Over the bytes' own block when nothing else shares it, so large results are not copied.
    virtual ScriptValue adoptArrayBuffer(QByteArray bytes) { return newArrayBuffer(bytes); }
    // Held by native code over a run of engine calls (an event handler making several), so that
    // each call finds the engine's lock and scopes already set up instead of setting them up anew.
    class Hold {
    public:
        virtual ~Hold() = default;
    };
    virtual std::unique_ptr<Hold> hold() { return nullptr; }
    // Held by a thread over its whole run of the engine (its event loop): each entry into the
    // engine from that thread then resumes the thread's engine state instead of building it anew.
    virtual std::unique_ptr<Hold> keepThreadState() { return nullptr; }
    // The bytes of an ArrayBuffer without a copy, or a null array for any other value. They stay
    // valid only while the value lives and no script code runs: read them at once.
    virtual QByteArray viewArrayBuffer(const ScriptValue& value) { return QByteArray(); }
    // A text property worked out from the bytes (as they are now) when a script first reads it,
    // then an ordinary value: for details that cost more than most scripts care to pay.
    using TextOfBytes = QString (*)(const QByteArray&);
    virtual void setLazyProperty(ScriptValue object, const QString& name, TextOfBytes compute,
                                 const QByteArray& bytes) {
        object.setProperty(name, newValue(compute(bytes)));
    }
    // One field of newRecord: its value, or with compute set a lazy text property as above.
    struct RecordField {
        QString name;
        ScriptValue value;
        TextOfBytes compute = nullptr;
        QByteArray bytes;
    };
    // A plain object with these fields in this order, none of them reaching a prototype's setter.
    // Records of the same field names may share one shape, far cheaper than adding fields one by
    // one to results made call after call.
    virtual ScriptValue newRecord(const RecordField* fields, int count) {
        ScriptValue object = newObject();
        for (int i = 0; i < count; ++i) {
            if (fields[i].compute) {
                setLazyProperty(object, fields[i].name, fields[i].compute, fields[i].bytes);
            } else {
                object.setProperty(fields[i].name, fields[i].value);
            }
        }
        return object;
    }
    virtual ScriptValue newFunction(FunctionSignature fun, int length = 0) { return ScriptValue(); }
    virtual ScriptValue newObject() = 0;
    virtual ScriptProgramPointer newProgram(const QString& sourceCode, const QString& fileName) = 0;
    virtual ScriptValue newQObject(QObject* object, ValueOwnership ownership = QtOwnership,
                                   QObjectWrapOptions options = 0) = 0;
    virtual ScriptValue newValue(const char* value) = 0;
    virtual ScriptValue newValue(QLatin1String value) = 0;
    virtual ScriptValue newValue(const QString& value) = 0;
    virtual ScriptValue newValue(double value) = 0;
    virtual ScriptValue newValue(int value) = 0;
    virtual ScriptValue newValue(uint value) = 0;
    virtual ScriptValue newValue(bool value) = 0;
    virtual ScriptValue newVariant(const QVariant& value) = 0;
    virtual ScriptValue nullValue() = 0;
    virtual ScriptValue makeError(const ScriptValue& other, const QString& type = QStringLiteral("Error")) = 0;
    virtual bool raiseException(const QString& error, const QString& reason = QString()) = 0;
    virtual bool raiseException(const ScriptValue& exception, const QString& reason = QString()) = 0;
    virtual void registerEnum(const QString& enumName, QMetaEnum newEnum) = 0;
    virtual void registerFunction(const QString& parent, const QString& name, FunctionSignature fun,
                                  int numArguments = -1) = 0;
    virtual void registerFunction(const QString& name, FunctionSignature fun, int numArguments = -1) = 0;
    virtual void registerGetterSetter(const QString& name, FunctionSignature getter, FunctionSignature setter,
                                      const QString& parent = QString()) = 0;
    virtual void registerGlobalObject(const QString& name, QObject* object, ValueOwnership ownership = QtOwnership) = 0;
    virtual void setDefaultPrototype(int metaTypeId, const ScriptValue& prototype) = 0;
    virtual void setObjectName(const QString& name) = 0;
    virtual bool setProperty(const char* name, const QVariant& value) = 0;
    virtual QThread* thread() const = 0;
    virtual void setThread(QThread* thread) = 0;
    virtual ScriptValue undefinedValue() = 0;
    virtual std::shared_ptr<ScriptException> cloneUncaughtException() const = 0;
    virtual void updateMemoryCost(const qint64& deltaSize) = 0;
    virtual bool requestGarbageCollection() = 0;
    virtual void compileTest() = 0;
    virtual QString describeValue(const ScriptValue& value) = 0;
    virtual QString describeValueMembers(const ScriptValue& value) = 0;
    virtual void logBacktrace(const QString& title) = 0;
    virtual EngineMemoryStatistics getMemoryUsageStatistics() = 0;
    virtual void startCollectingObjectStatistics() = 0;
    virtual void dumpHeapObjectStatistics() = 0;
    virtual void startProfiling() = 0;
    virtual void stopProfilingAndSave() = 0;
    virtual void deleteSignalProxies() = 0;
    virtual ScriptValue create(int type, const void* ptr) = 0;
    virtual QVariant convert(const ScriptValue& value, int typeId) = 0;
    virtual void registerCustomType(int type, MarshalFunction marshalFunc, DemarshalFunction demarshalFunc) = 0;
    virtual QStringList currentScriptNames() = 0;
    virtual bool releasePendingValues() = 0;
    // Who owns the engine (its script manager); null for an engine of its own.
    virtual ScriptEngineOwner* owner() const { return nullptr; }
    // Abandons the script code running now; safe from any thread. Code started later runs normally.
    virtual void terminateExecution() {}
    // What the last evaluateInClosure threw (taken once), or the empty value when it did not throw.
    virtual ScriptValue takeClosureException() { return ScriptValue(); }
    // Warm module requires the engine may answer itself, before the native `method` is called:
    // `module`, found in `cache` under `modulePath` by a require of `moduleId` from script code of
    // `callerFile` alone, is handed back while it stays there and `stillAllowed` (the owner's own
    // checks, asked on the engine's thread) holds. An engine may also decline to remember it.
    virtual void answerWarmRequiresOf(const QMetaMethod& method) {}
    virtual void rememberWarmRequire(const QString& callerFile, const QString& moduleId, const QString& modulePath,
                                     const ScriptValue& jsRequire, const ScriptValue& cache, const ScriptValue& module,
                                     std::function<bool()> stillAllowed) {}
    virtual void forgetWarmRequires() {}

Q_SIGNALS:
    void exception(std::shared_ptr<ScriptException> exception);
};

using ScriptEnginePointer = std::shared_ptr<ScriptEngine>;

// The one way to make an engine; owner may be null (an engine without a script manager).
ScriptEnginePointer newScriptEngine(ScriptEngineOwner* owner = nullptr);

Q_DECLARE_METATYPE(ScriptEngine::FunctionSignature)
Q_DECLARE_METATYPE(ScriptEnginePointer)
