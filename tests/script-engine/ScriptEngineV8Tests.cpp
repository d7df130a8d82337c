// The V8 engine: evaluation, exceptions, threads, natives, registration and diagnostics.

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <PathUtils.h>
#include <ScriptContext.h>
#include <ScriptEngine.h>
#include <ScriptException.h>
#include <ScriptValueIterator.h>
#include <Scriptable.h>
#include <v8/ScriptEngineV8.h>
#include <v8/ScriptValueV8Wrapper.h>

#include "FakeScriptOwner.h"
#include "TestHome.h"

namespace {

ScriptValue countArguments(ScriptContext* context, ScriptEngine* engine) {
    return engine->newValue(context->argumentCount());
}

ScriptValue sumArguments(ScriptContext* context, ScriptEngine* engine) {
    double sum = 0;
    for (int i = 0; i < context->argumentCount(); ++i) {
        sum += context->argument(i).toNumber();
    }
    return engine->newValue(sum);
}

ScriptValue returnEmpty(ScriptContext*, ScriptEngine*) {
    return ScriptValue();
}

ScriptValue throwBad(ScriptContext* context, ScriptEngine*) {
    return context->throwError(QStringLiteral("bad"));
}

ScriptValue raiseFromNative(ScriptContext*, ScriptEngine* engine) {
    engine->raiseException(engine->newValue(QStringLiteral("raised")));
    return ScriptValue();
}

ScriptValue throwNative(ScriptContext*, ScriptEngine*) {
    throw std::runtime_error("native fault");
}

ScriptValue scriptableEngine(ScriptContext* context, ScriptEngine* engine) {
    return engine->newValue(Scriptable::context() == context && Scriptable::engine().get() == engine);
}

QString storedValue;
ScriptValue getStored(ScriptContext*, ScriptEngine* engine) {
    return engine->newValue(storedValue);
}
ScriptValue setStored(ScriptContext* context, ScriptEngine* engine) {
    storedValue = context->argument(0).toString();
    return engine->undefinedValue();
}

ScriptValue backtraceOf(ScriptContext* context, ScriptEngine* engine) {
    return engine->newValue(context->backtrace().join('|'));
}

} // namespace

class TestEnum : public QObject {
    Q_OBJECT
public:
    enum Mode { Off = 0, On = 1 };
    Q_ENUM(Mode)
};

class ScriptEngineV8Tests : public QObject {
    Q_OBJECT
private slots:
    void evaluatesAndRecordsExceptions() {
        FakeScriptOwner owner;
        ScriptEnginePointer engine = newScriptEngine(&owner);
        QSignalSpy spy(engine.get(), &ScriptEngine::exception);
        QCOMPARE(engine->evaluate(QStringLiteral("1 + 2")).toNumber(), 3.0);
        QVERIFY(!engine->hasUncaughtException());

        ScriptValue compileFailure = engine->evaluate(QStringLiteral("var = ;"), QStringLiteral("broken.js"));
        QVERIFY(compileFailure.isNull());
        QCOMPARE(spy.count(), 1);
        auto recorded = engine->cloneUncaughtException();
        QVERIFY(std::dynamic_pointer_cast<ScriptRuntimeException>(recorded));
        QCOMPARE(recorded->additionalInfo, QStringLiteral("Error while compiling script"));
        QVERIFY(owner.errors.last().message.startsWith("Error while compiling script: \"broken.js\""));
        QCOMPARE(owner.errors.last().fileName, QStringLiteral("broken.js"));

        engine->clearExceptions();
        ScriptValue thrown = engine->evaluate(QStringLiteral("\n\nthrow new Error('boom');"), QStringLiteral("t.js"));
        QVERIFY(thrown.isString());
        QVERIFY(thrown.toString().contains("boom"));
        recorded = engine->cloneUncaughtException();
        QCOMPARE(recorded->additionalInfo, QStringLiteral("script evaluation"));
        QCOMPARE(recorded->errorLine, 3);
        QVERIFY(!recorded->backtrace.isEmpty());
        QCOMPARE(
            std::dynamic_pointer_cast<ScriptRuntimeException>(recorded)->thrownValue.property("message").toString(),
            QStringLiteral("boom"));
        QVERIFY(!engine->isEvaluating());
    }

    void deepRecursionEndsInRangeError() {
        ScriptEnginePointer engine = newScriptEngine();
        ScriptValue result = engine->evaluate(QStringLiteral(
            "function f(n) { return f(n + 1) + 1; } try { f(0); 'no' } catch (e) { e instanceof RangeError }"));
        QCOMPARE(result.toBool(), true);
    }

    void programsCompileOnceAndReportSyntax() {
        ScriptEnginePointer engine = newScriptEngine();
        ScriptProgramPointer program = engine->newProgram(QStringLiteral("6 * 7"), QStringLiteral("p.js"));
        QCOMPARE(program->checkSyntax()->state(), int(ScriptSyntaxCheckResult::Valid));
        QCOMPARE(engine->evaluate(program).toInt32(), 42);
        QCOMPARE(engine->evaluate(program).toInt32(), 42);
        QVERIFY(engine->checkScriptSyntax(program).isUndefined());

        ScriptProgramPointer broken = engine->newProgram(QStringLiteral("\nvar x = ;"), QStringLiteral("b.js"));
        ScriptValue error = engine->checkScriptSyntax(broken);
        QVERIFY(error.isError());
        const QString formatted = error.property("formatted").toString();
        QVERIFY2(formatted.startsWith("[SyntaxError] ") && formatted.endsWith("b.js:2(8)"), qPrintable(formatted));
        QVERIFY(engine->evaluate(broken).isUndefined());
        QCOMPARE(engine->cloneUncaughtException()->additionalInfo, QStringLiteral("Compile error"));
    }

    void evaluateFromAnotherThreadBlocksOnTheEngineThread() {
        ScriptEnginePointer engine = newScriptEngine();
        QThread thread;
        thread.setObjectName("script thread");
        engine->setThread(&thread);
        thread.start();
        QCOMPARE(engine->evaluate(QStringLiteral("20 + 22")).toInt32(), 42);
        QTest::ignoreMessage(
            QtCriticalMsg,
            QRegularExpression(
                "Scripting::ScriptEngineV8::checkScriptSyntax @ script thread -- ignoring thread-unsafe call from"));
        QVERIFY(engine->checkScriptSyntax(engine->newProgram("1", "x")).isNull());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("ScriptEngineV8::raiseException @ script thread"));
        QVERIFY(!engine->raiseException(QStringLiteral("no")));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("ScriptEngineV8::makeError @ script thread"));
        QVERIFY(engine->makeError(ScriptValue()).isNull());
        // Registrations are queued to the engine's thread and done there.
        engine->registerFunction(QStringLiteral("queued"), countArguments, 0);
        QTRY_COMPARE(engine->evaluate(QStringLiteral("typeof queued")).toString(), QStringLiteral("function"));
        ScriptEnginePointer keep = engine;
        QMetaObject::invokeMethod(
            engine.get(), [&] { engine->setThread(QCoreApplication::instance()->thread()); },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    void throwErrorFromAnotherThreadOnlyWarns() {
        ScriptEnginePointer engine = newScriptEngine();
        ScriptContext* context = engine->currentContext();
        ScriptValue result;
        QThread* other = QThread::create([&] { result = context->throwError(QStringLiteral("elsewhere")); });
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression("throwError on a different thread not implemented yet, error value: elsewhere"));
        other->start();
        other->wait();
        delete other;
        QVERIFY(result.isUndefined() && !result.isValid());
    }

    void nativesSeeEveryArgument_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<double>("expected");
        QTest::newRow("none") << "sum()" << 0.0;
        QTest::newRow("eight") << "sum(1,2,3,4,5,6,7,8)" << 36.0;
        QTest::newRow("twelve") << "sum(1,1,1,1,1,1,1,1,1,1,1,1)" << 12.0;
        QTest::newRow("count") << "count(1,2,3,4,5,6,7,8)" << 8.0;
    }
    void nativesSeeEveryArgument() {
        QFETCH(QString, call);
        QFETCH(double, expected);
        ScriptEnginePointer engine = newScriptEngine();
        engine->registerFunction(QStringLiteral("sum"), sumArguments);
        engine->registerFunction(QStringLiteral("count"), countArguments);
        QCOMPARE(engine->evaluate(call).toNumber(), expected);
    }

    void nativeFunctionsAndAccessors() {
        ScriptEnginePointer engine = newScriptEngine();
        engine->registerFunction(QStringLiteral("nothing"), returnEmpty, 0);
        engine->registerFunction(QStringLiteral("bad"), throwBad, 0);
        engine->registerFunction(QStringLiteral("raising"), raiseFromNative, 0);
        engine->registerFunction(QStringLiteral("faulty"), throwNative, 0);
        engine->registerFunction(QStringLiteral("scriptable"), scriptableEngine, 0);
        engine->registerFunction(QStringLiteral("trace"), backtraceOf, 0);
        engine->registerFunction(QStringLiteral("Missing"), QStringLiteral("f"), countArguments);
        engine->evaluate(QStringLiteral("var Holder = {};"));
        engine->registerFunction(QStringLiteral("Holder"), QStringLiteral("count"), countArguments);
        engine->registerGetterSetter(QStringLiteral("stored"), getStored, setStored);
        engine->registerGetterSetter(QStringLiteral("inner"), getStored, setStored, QStringLiteral("Holder"));

        QVERIFY(engine->evaluate(QStringLiteral("nothing()")).isUndefined());
        QCOMPARE(engine->evaluate(QStringLiteral("try { bad(); 'x' } catch (e) { e instanceof Error && e.message }"))
                     .toString(),
                 QStringLiteral("bad"));
        QCOMPARE(engine->evaluate(QStringLiteral("try { raising(); 'x' } catch (e) { e.message }")).toString(),
                 QStringLiteral("raised"));
        QVERIFY(engine->evaluate(QStringLiteral("try { faulty(); 'x' } catch (e) { e.message }"))
                    .toString()
                    .contains("native fault"));
        QVERIFY(engine->evaluate(QStringLiteral("scriptable()")).toBool());
        QVERIFY(Scriptable::context() == nullptr);
        QCOMPARE(engine->evaluate(QStringLiteral("typeof Missing")).toString(), QStringLiteral("undefined"));
        QCOMPARE(engine->evaluate(QStringLiteral("Holder.count(1, 2, 3)")).toInt32(), 3);
        engine->evaluate(QStringLiteral("stored = 'abc'; Holder.inner = Holder.inner + 'd';"));
        QCOMPARE(storedValue, QStringLiteral("abcd"));
        const QString trace =
            engine->evaluate(QStringLiteral("function f() {\n return trace();\n}\n\nf();"), QStringLiteral("test.js"))
                .toString();
        QCOMPARE(trace, QStringLiteral("test.js f:2|test.js :5"));
    }

    void registersValuesAndEnums() {
        ScriptEnginePointer engine = newScriptEngine();
        auto* v8Engine = static_cast<ScriptEngineV8*>(engine.get());
        auto v8Value = [&](int value) { return ScriptValueV8Wrapper::unwrap(engine->newValue(value))->toV8Value(); };
        v8Engine->registerValue(QStringLiteral("A.B.C"), v8Value(1));
        v8Engine->registerValue(QStringLiteral("A.B.C"), v8Value(2));
        v8Engine->registerValue(QStringLiteral("A.B"), v8Value(3));
        QCOMPARE(engine->evaluate(QStringLiteral("JSON.stringify(A)")).toString(), QStringLiteral("{\"B\":{\"C\":1}}"));
        engine->evaluate(QStringLiteral("var Num = 5;"));
        v8Engine->registerValue(QStringLiteral("Num.x"), v8Value(1));
        QCOMPARE(engine->evaluate(QStringLiteral("Num.x")).isUndefined(), true);
        engine->registerEnum(QStringLiteral("Mode"), QMetaEnum::fromType<TestEnum::Mode>());
        QCOMPARE(engine->evaluate(QStringLiteral("Mode.Off + ',' + Mode.On")).toString(), QStringLiteral("0,1"));
        QTest::ignoreMessage(QtCriticalMsg, "registerEnum called on invalid enum with name Bad");
        engine->registerEnum(QStringLiteral("Bad"), QMetaEnum());
        QCOMPARE(engine->evaluate(QStringLiteral("typeof Bad")).toString(), QStringLiteral("undefined"));
        QVERIFY(engine->setProperty("answer", QVariant(42)));
        QCOMPARE(engine->evaluate(QStringLiteral("answer")).toInt32(), 42);
    }

    void makesAndRaisesErrors() {
        FakeScriptOwner owner;
        ScriptEnginePointer engine = newScriptEngine(&owner);
        ScriptValue typeError =
            engine->makeError(engine->newValue(QStringLiteral("oops")), QStringLiteral("TypeError"));
        QVERIFY(typeError.isError());
        QCOMPARE(typeError.property("name").toString(), QStringLiteral("TypeError"));
        QCOMPARE(typeError.property("message").toString(), QStringLiteral("oops"));
        ScriptValue plain = engine->makeError(engine->newValue(QStringLiteral("x")), QStringLiteral("NoSuchError"));
        QCOMPARE(plain.property("name").toString(), QStringLiteral("Error"));

        QTest::ignoreMessage(QtCriticalMsg, "Script exception occurred: outside");
        QVERIFY(!engine->raiseException(QStringLiteral("outside")));
        QCOMPARE(owner.unhandled.size(), 1);
        QVERIFY(owner.unhandled.first()->errorMessage.contains("outside"));
    }

    void closuresSeeGlobalsAsTheyWere() {
        FakeScriptOwner owner;
        ScriptEnginePointer engine = newScriptEngine(&owner);
        engine->evaluate(QStringLiteral("var mainValue = 1;"));
        ScriptValue closure = engine->newObject();
        ScriptValue module = engine->newObject();
        closure.setProperty("module", module);
        closure.setProperty("exports", engine->newObject());
        ScriptProgramPointer program = engine->newProgram(
            QStringLiteral("module.seen = mainValue; leaked = 5; typeof exports"), QStringLiteral("m.js"));
        QCOMPARE(engine->evaluateInClosure(closure, program).toString(), QStringLiteral("object"));
        QCOMPARE(module.property("seen").toInt32(), 1);
        QCOMPARE(engine->evaluate(QStringLiteral("typeof leaked")).toString(), QStringLiteral("undefined"));
        QVERIFY(engine->evaluateInClosure(engine->newValue(3), program).isNull());
        QVERIFY(engine->evaluateInClosure(closure, engine->newProgram("var = ;", "x.js")).isNull());
        QVERIFY(!engine->isEvaluating());
    }

    void releasesDeferredValues() {
        ScriptEnginePointer engine = newScriptEngine();
        // A function that drops the last reference to itself while it runs.
        static ScriptValue* held = nullptr;
        ScriptValue function = engine->evaluate(QStringLiteral("(function(f) { return f(); })"));
        engine->registerFunction(QStringLiteral("drop"), [](ScriptContext*, ScriptEngine* e) {
            delete held;
            held = nullptr;
            return e->newValue(1);
        });
        held = new ScriptValue(engine->evaluate(QStringLiteral("(function() { return drop(); })")));
        ScriptValue result = held->call(ScriptValue(), ScriptValueList());
        QCOMPARE(result.toInt32(), 1);
        QVERIFY(engine->releasePendingValues());
    }

    void diagnosticsWriteIntoTheLogsFolder() {
        ScriptEnginePointer engine = newScriptEngine();
        EngineMemoryStatistics statistics = engine->getMemoryUsageStatistics();
        QVERIFY(statistics.usedHeapSize > 0 && statistics.totalHeapSize >= statistics.usedHeapSize);
        QVERIFY(engine->requestGarbageCollection());
        QTest::ignoreMessage(QtWarningMsg, "ScriptEngineV8::stopProfilingAndSave: Profiler is not running");
        engine->stopProfilingAndSave();
        engine->startProfiling();
        QTest::ignoreMessage(QtWarningMsg, "ScriptEngineV8::startProfiling: Profiler is already running");
        engine->startProfiling();
        engine->evaluate(QStringLiteral("let s = 0; for (let i = 0; i < 200000; i++) { s += Math.sqrt(i); }"));
        engine->stopProfilingAndSave();
        QTest::ignoreMessage(QtWarningMsg, "ScriptEngineV8::stopProfilingAndSave: Profiler is not running");
        engine->stopProfilingAndSave();
        const QString logs = PathUtils::localDataFilePath(QStringLiteral("Logs"));
        QCOMPARE(QDir(logs).entryList({"vantre-profile_*.csv"}).size(), 1);

        // A link planted at the dump's name is replaced, never followed.
        const QString target =
            QDir::temp().filePath("zorb-heap-target-" + QString::number(QCoreApplication::applicationPid()));
        QFile::remove(target);
        QFile::link(target, logs + "/heap_objectStatistics_dump.csv");
        engine->startCollectingObjectStatistics();
        engine->dumpHeapObjectStatistics();
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo(logs + "/heap_objectStatistics_dump.csv").isSymLink());
    }

    void currentScriptNamesListTheStack() {
        ScriptEnginePointer engine = newScriptEngine();
        static QStringList names;
        engine->registerFunction(QStringLiteral("names"), [](ScriptContext*, ScriptEngine* e) {
            names = e->currentScriptNames();
            return ScriptValue();
        });
        engine->evaluate(QStringLiteral("names()"), QStringLiteral("one.js"));
        QCOMPARE(names, QStringList{"one.js"});
    }

    // One thread keeps its engine state while another enters between its entries: each sees the
    // engine as the other left it, and the kept state is let go before the engine.
    void keptThreadStateWithAnotherThreadEntering() {
        ScriptEnginePointer engine = newScriptEngine();
        engine->evaluate(QStringLiteral("var n = 0; function bump(by) { n += by; return n; }"));
        constexpr int ROUNDS = 300;
        auto bumpBy = [&engine](int by) {
            return engine->globalObject()
                .property("bump")
                .call(ScriptValue(), ScriptValueList{engine->newValue(by)})
                .toInt32();
        };
        bool kept = false;
        bool workerIncreasing = true;
        QThread* worker = QThread::create([&] {
            const auto state = engine->keepThreadState();
            kept = state != nullptr;
            int last = 0;
            for (int i = 0; i < ROUNDS; ++i) {
                const int now = bumpBy(1000);
                workerIncreasing = workerIncreasing && now > last;
                last = now;
            }
        });
        worker->start();
        int last = 0;
        bool increasing = true;
        for (int i = 0; i < ROUNDS; ++i) {
            const int now = bumpBy(1);
            increasing = increasing && now > last;
            last = now;
        }
        worker->wait();
        delete worker;
        QVERIFY(kept);
        QVERIFY(increasing && workerIncreasing);
        QCOMPARE(engine->evaluate(QStringLiteral("n")).toInt32(), ROUNDS * 1001);
        // Inside a lock of its own thread there is nothing to keep.
        {
            const auto hold = engine->hold();
            QVERIFY(hold && !engine->keepThreadState());
        }
    }

    void manyEnginesComeAndGo() {
        for (int i = 0; i < 20; ++i) {
            ScriptEnginePointer engine = newScriptEngine();
            QCOMPARE(engine->evaluate(QStringLiteral("[1,2,3].length")).toInt32(), 3);
        }
    }
};

ZORB_TEST_MAIN(ScriptEngineV8Tests)
#include "ScriptEngineV8Tests.moc"
