// Values, call contexts, programs and iterators of the V8 engine.

#include <QtTest/QtTest>

#include <ScriptContext.h>
#include <ScriptEngine.h>
#include <ScriptValueIterator.h>
#include <Scriptable.h>

#include "FakeScriptOwner.h"
#include "TestHome.h"

namespace {

ScriptValue argumentProbe(ScriptContext* context, ScriptEngine* engine) {
    const int index = context->argument(0).toInt32();
    ScriptValue result = engine->newArray();
    result.setProperty(0u, engine->newValue(context->argumentCount()));
    result.setProperty(1u, context->argument(index));
    result.setProperty(2u, context->argument(-1));
    return result;
}

ScriptValue thisProbe(ScriptContext* context, ScriptEngine*) {
    return context->thisObject();
}

} // namespace

class ScriptValueV8WrapperTests : public QObject {
    Q_OBJECT
private slots:
    void init() {
        _owner = std::make_unique<FakeScriptOwner>();
        _engine = newScriptEngine(_owner.get());
    }
    void cleanup() { _engine.reset(); }

    void typeTestsAndConversions_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("types");
        QTest::addColumn<double>("number");
        QTest::addColumn<int>("int32");
        QTest::addColumn<uint>("uint32");
        QTest::newRow("number") << "1.5"
                                << "number valid" << 1.5 << 1 << 1u;
        QTest::newRow("wrapping int32") << "4294967297"
                                        << "number valid" << 4294967297.0 << 1 << 1u;
        QTest::newRow("string") << "'12'"
                                << "string valid" << 12.0 << 12 << 12u;
        QTest::newRow("null") << "null"
                              << "null" << 0.0 << 0 << 0u;
        QTest::newRow("undefined") << "undefined"
                                   << "undefined" << qQNaN() << 0 << 0u;
        QTest::newRow("array") << "[1]"
                               << "array object valid" << 1.0 << 1 << 1u;
        QTest::newRow("function") << "(function(){})"
                                  << "function object valid" << qQNaN() << 0 << 0u;
        QTest::newRow("error") << "new TypeError('x')"
                               << "error object valid" << qQNaN() << 0 << 0u;
        QTest::newRow("symbol") << "Symbol('s')"
                                << "valid" << 0.0 << 0 << 0u;
        QTest::newRow("throwing valueOf") << "({valueOf() { throw 1; }})"
                                          << "object valid" << 0.0 << 0 << 0u;
    }
    void typeTestsAndConversions() {
        QFETCH(QString, source);
        QFETCH(QString, types);
        QFETCH(double, number);
        QFETCH(int, int32);
        QFETCH(uint, uint32);
        ScriptValue value = _engine->evaluate("(" + source + ")");
        QStringList seen;
        if (value.isNumber())
            seen << "number";
        if (value.isString())
            seen << "string";
        if (value.isNull())
            seen << "null";
        if (value.isUndefined())
            seen << "undefined";
        if (value.isArray())
            seen << "array";
        if (value.isFunction())
            seen << "function";
        if (value.isError())
            seen << "error";
        if (value.isObject())
            seen << "object";
        if (value.isValid())
            seen << "valid";
        QCOMPARE(seen.join(' '), types);
        if (qIsNaN(number)) {
            QVERIFY(qIsNaN(value.toNumber()));
        } else {
            QCOMPARE(value.toNumber(), number);
        }
        QCOMPARE(value.toInt32(), int32);
        QCOMPARE(value.toUInt32(), uint32);
        QVERIFY(!_engine->hasUncaughtException());
        QCOMPARE(_engine->evaluate("1").toInt32(), 1); // nothing left pending in the isolate
    }

    void uint16AndEquality() {
        QCOMPARE(_engine->newValue(65537).toUInt16(), quint16(1));
        ScriptValue one = _engine->newValue(1);
        ScriptValue text = _engine->newValue(QStringLiteral("1"));
        QVERIFY(one.equals(text));
        QVERIFY(!one.strictlyEquals(text));
        QVERIFY(!one.equals(ScriptValue()));
        QCOMPARE(_engine->newValue(4294967295u).toNumber(), 4294967295.0);
    }

    void callsKeepEveryArgumentAndReportFailures() {
        ScriptValue join =
            _engine->evaluate(QStringLiteral("(function() { return Array.prototype.join.call(arguments, ','); })"));
        ScriptValueList args;
        for (int i = 0; i < 25; ++i) {
            args << _engine->newValue(i);
        }
        QCOMPARE(join.call(ScriptValue(), args).toString().count(','), 24);
        ScriptValue construct = _engine->evaluate(QStringLiteral("(function() { this.n = arguments.length; })"));
        QCOMPARE(construct.construct(args).property("n").toInt32(), 25);

        ScriptValue self = _engine->evaluate(QStringLiteral("(function() { return this === globalThis; })"));
        QVERIFY(self.call(_engine->undefinedValue()).toBool());

        ScriptValue thrower = _engine->evaluate(QStringLiteral("(function() { throw new Error('inside'); })"));
        QVERIFY(thrower.call().isUndefined());
        QCOMPARE(_owner->errors.size(), 2);
        QVERIFY(_owner->errors[0].message.startsWith("Function call failed: \""));
        QVERIFY(_owner->errors[1].message.startsWith("JS function call failed: "));

        ScriptValue number = _engine->newValue(3);
        QVERIFY(number.call().isUndefined());
        QTest::ignoreMessage(QtWarningMsg, "ScriptValueV8Wrapper::construct: value is not a function");
        QVERIFY(number.construct().isUndefined());
    }

    void propertiesAndData() {
        ScriptValue object = _engine->evaluate(QStringLiteral("({a: 1, get bad() { throw new Error('g'); }})"));
        QVERIFY(object.property("missing").isUndefined());
        QVERIFY(object.hasProperty("missing"));
        QVERIFY(!object.hasProperty("bad"));
        QVERIFY(object.property("bad").isUndefined());
        QVERIFY(!_engine->newValue(3).hasProperty("x"));
        QVERIFY(_engine->nullValue().property(3).isUndefined());
        QVERIFY(_engine->newValue(3).data().isNull());
        _engine->undefinedValue().setData(_engine->newValue(1));
        object.setData(_engine->newValue(7));
        QCOMPARE(object.data().toInt32(), 7);
        object.setProperty(5u, _engine->newValue(QStringLiteral("five")));
        QCOMPARE(object.property(5u).toString(), QStringLiteral("five"));
        QCOMPARE(object.getPropertyNames(), QStringList({"5", "a", "bad", "__data"}));
        ScriptValue proto = _engine->newObject();
        proto.setProperty("inherited", _engine->newValue(true));
        object.setPrototype(proto);
        QVERIFY(object.property("inherited").toBool());
        object.setPrototype(ScriptValue());
        QVERIFY(object.prototype().strictlyEquals(proto));
    }

    // Reads by name give the live value every time, whatever the name, also once many names were read.
    void propertyReadsByName_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "exports";
        QTest::newRow("empty") << "";
        QTest::newRow("index-like") << "0";
        QTest::newRow("non-ASCII") << QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80");
        QTest::newRow("url") << "file:///home/someone/scripts/modules/" + QString(300, 'm') + ".js";
        QTest::newRow("inherited") << "toString";
    }
    void propertyReadsByName() {
        QFETCH(QString, name);
        ScriptValue object = _engine->evaluate(QStringLiteral("({})"));
        for (int round = 1; round <= 3; ++round) {
            object.setProperty(name, _engine->newValue(round));
            QCOMPARE(object.property(name).toInt32(), round);
            // Past the bound on remembered names, which forgets them all.
            for (int other = 0; other < 2500; ++other) {
                object.property(QStringLiteral("other%1_%2").arg(round).arg(other));
            }
        }
        ScriptValue counter = _engine->evaluate(QStringLiteral("var reads = 0; ({})"));
        _engine->globalObject().setProperty("counted", counter);
        _engine->evaluate(
            QStringLiteral("Object.defineProperty(counted, '%1', {get() { return ++reads; }})").arg(name));
        QCOMPARE(counter.property(name).toInt32(), 1);
        QCOMPARE(counter.property(name).toInt32(), 2);
    }

    void contextArgumentsAndThis() {
        _engine->registerFunction(QStringLiteral("probe"), argumentProbe);
        _engine->registerFunction(QStringLiteral("self"), thisProbe);
        ScriptValue result = _engine->evaluate(QStringLiteral("probe(7, 1, 2, 3, 4, 5, 6, 'eighth')"));
        QCOMPARE(result.property(0u).toInt32(), 8);
        QCOMPARE(result.property(1u).toString(), QStringLiteral("eighth"));
        QVERIFY(result.property(2u).isUndefined());
        QVERIFY(_engine->evaluate(QStringLiteral("var o = {f: self}; o.f() === o")).toBool());
        ScriptContext* base = _engine->currentContext();
        QCOMPARE(base->argumentCount(), 10);
        QVERIFY(base->argument(0).isUndefined());
        QVERIFY(base->thisObject().isUndefined());
        QVERIFY(base->callee().isUndefined());
        QCOMPARE(base->currentLineNumber(), -1);
    }

    void functionContextDescribesTheFrameWhenAsked() {
        static ScriptFunctionContextPointer kept;
        static QString later;
        _engine->registerFunction(QStringLiteral("keep"), [](ScriptContext* context, ScriptEngine*) {
            kept = context->functionContext();
            return ScriptValue();
        });
        _engine->registerFunction(QStringLiteral("ask"), [](ScriptContext*, ScriptEngine*) {
            later = kept->functionName();
            return ScriptValue();
        });
        _engine->evaluate(
            QStringLiteral("function first() { keep(); }\nfunction second() { ask(); }\nfirst(); second();"));
        QCOMPARE(later, QStringLiteral("second"));
        kept.reset();
    }

    void contextGuardsNest() {
        ScriptContext* outer = _engine->currentContext();
        QVERIFY(Scriptable::context() == nullptr);
        {
            ScriptContextGuard first(outer);
            {
                ScriptContextGuard second(nullptr);
                QVERIFY(Scriptable::context() == nullptr);
            }
            QVERIFY(Scriptable::context() == outer);
            QVERIFY(Scriptable::engine() == _engine);
        }
        QVERIFY(Scriptable::context() == nullptr);
    }

    void programResults() {
        ScriptProgramPointer program = _engine->newProgram(QStringLiteral("1 +"), QStringLiteral("bad.js"));
        ScriptProgramPointer fresh = _engine->newProgram(QStringLiteral("1"), QStringLiteral("ok.js"));
        QCOMPARE(fresh->fileName(), QStringLiteral("ok.js"));
        QCOMPARE(fresh->sourceCode(), QStringLiteral("1"));
        auto result = program->checkSyntax();
        QCOMPARE(result->state(), 0);
        QCOMPARE(result->errorLineNumber(), 1);
        QVERIFY(result->errorMessage().startsWith("SyntaxError"));
        QCOMPARE(program->checkSyntax()->state(), 0);
        auto ok = fresh->checkSyntax();
        QCOMPARE(ok->state(), 2);
        QCOMPARE(ok->errorLineNumber(), 0);
        QVERIFY(ok->errorMessage().isEmpty());
    }

    void iterators_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("object") << "({a: 1, b: 2})" << QStringList{"a=1", "b=2"};
        QTest::newRow("empty") << "({})" << QStringList{};
        QTest::newRow("array") << "([5, 6, 7])" << QStringList{"0=5", "1=6", "2=7"};
        QTest::newRow("throwing getter") << "({get x() { throw 1; }})" << QStringList{"x=undefined"};
        QTest::newRow("number") << "(5)" << QStringList{};
    }
    void iterators() {
        QFETCH(QString, source);
        QFETCH(QStringList, names);
        ScriptValueIteratorPointer iterator = _engine->evaluate(source).newIterator();
        QStringList seen;
        while (iterator->hasNext()) {
            iterator->next();
            seen << iterator->name() + "=" + iterator->value().toString();
        }
        QCOMPARE(seen, names);
    }

private:
    std::unique_ptr<FakeScriptOwner> _owner;
    ScriptEnginePointer _engine;
};

ZORB_TEST_MAIN(ScriptValueV8WrapperTests)
#include "ScriptValueV8WrapperTests.moc"
