// The empty value, exception records and values that outlive their engine.

#include <QtTest/QtTest>

#include <ScriptEngine.h>
#include <ScriptException.h>
#include <ScriptValue.h>
#include <ScriptValueProxyNull.h>

#include "TestHome.h"

class ScriptValueTests : public QObject {
    Q_OBJECT
private slots:
    void emptyValueAnswersNeutrally() {
        ScriptValue empty;
        QVERIFY(empty.isUndefined());
        QVERIFY(!empty.isValid() && !empty.isNull() && !empty.isObject() && !empty.isNumber() && !empty.isString() &&
                !empty.isBool() && !empty.isArray() && !empty.isFunction() && !empty.isError() && !empty.isVariant());
        QVERIFY(empty.toString().isEmpty());
        QVERIFY(!empty.toVariant().isValid());
        QCOMPARE(empty.toInt32(), 0);
        QCOMPARE(empty.toNumber(), 0.0);
        QVERIFY(empty.toQObject() == nullptr);
        QTest::ignoreMessage(QtWarningMsg, "ScriptValue::engine called on empty value");
        QVERIFY(!empty.engine());
        QTest::ignoreMessage(QtWarningMsg, "ScriptValue::call made to empty value");
        QVERIFY(empty.call().isUndefined());
        QTest::ignoreMessage(QtWarningMsg, "ScriptValue::setProperty called on empty value");
        empty.setProperty(QStringLiteral("x"), ScriptValue());
        QTest::ignoreMessage(QtWarningMsg, "ScriptValue::hasProperty called on empty value");
        QVERIFY(!empty.hasProperty(QStringLiteral("x")));
        QVERIFY(empty.property(QStringLiteral("x")).isUndefined());
    }

    void emptyValuesCompare() {
        ScriptEnginePointer engine = newScriptEngine();
        ScriptValue a;
        ScriptValue b;
        QVERIFY(a.equals(b));
        QVERIFY(a.strictlyEquals(b));
        ScriptValue number = engine->newValue(1);
        QVERIFY(!a.equals(number) && !a.strictlyEquals(number));
        QVERIFY(!number.equals(a) && !number.strictlyEquals(a));
    }

    void copyingEmptyValuesSharesOneProxy() {
        ScriptValue a;
        ScriptValue b = a;
        b = b;
        a = b;
        QCOMPARE(a.ptr(), static_cast<ScriptValueProxy*>(ScriptValueProxyNull::instance()));
        QCOMPARE(b.ptr(), a.ptr());
    }

    void selfAssignmentKeepsTheValue() {
        ScriptEnginePointer engine = newScriptEngine();
        ScriptValue value = engine->newValue(QStringLiteral("kept"));
        ScriptValue& alias = value;
        value = alias;
        QCOMPARE(value.toString(), QStringLiteral("kept"));
    }

    void runtimeExceptionClonesAreIndependent() {
        ScriptEnginePointer engine = newScriptEngine();
        ScriptRuntimeException original(QStringLiteral("msg"), QStringLiteral("info"), 3, 7, {"a", "b"});
        original.thrownValue = engine->newValue(5);
        std::shared_ptr<ScriptException> clone = original.clone();
        auto runtime = std::dynamic_pointer_cast<ScriptRuntimeException>(clone);
        QVERIFY(runtime);
        QCOMPARE(runtime->errorMessage, QStringLiteral("msg"));
        QCOMPARE(runtime->additionalInfo, QStringLiteral("info"));
        QCOMPARE(runtime->errorLine, 3);
        QCOMPARE(runtime->errorColumn, 7);
        QCOMPARE(runtime->backtrace, QStringList({"a", "b"}));
        QVERIFY(runtime->thrownValue.strictlyEquals(original.thrownValue));
        runtime->errorMessage = QStringLiteral("changed");
        runtime->backtrace.clear();
        QCOMPARE(original.errorMessage, QStringLiteral("msg"));
        QCOMPARE(original.backtrace.size(), 2);
        QVERIFY(std::dynamic_pointer_cast<ScriptEngineException>(ScriptEngineException().clone()));
    }

    void exceptionDebugOutput_data() {
        QTest::addColumn<QString>("info");
        QTest::addColumn<QStringList>("backtrace");
        QTest::addColumn<QString>("expected");
        QTest::newRow("info") << "Compile error" << QStringList() << "Exception: m [Compile error] at line 3, column 7";
        QTest::newRow("no info") << "" << QStringList() << "Exception: m at line 3, column 7";
        QTest::newRow("backtrace") << "" << QStringList{"f:1", "g:2"}
                                   << "Exception: m at line 3, column 7 Backtrace: (f:1, g:2)";
    }
    void exceptionDebugOutput() {
        QFETCH(QString, info);
        QFETCH(QStringList, backtrace);
        QFETCH(QString, expected);
        QString text;
        QDebug(&text) << ScriptException(QStringLiteral("m"), info, 3, 7, backtrace);
        QCOMPARE(text.trimmed(), expected);
    }

    void valuesOutliveTheirEngine() {
        ScriptValue survivor;
        {
            ScriptEnginePointer engine = newScriptEngine();
            survivor = engine->evaluate(QStringLiteral("(function() { return 1; })"));
        }
        QVERIFY(!survivor.engine());
        QTest::ignoreMessage(QtDebugMsg, "Call to deleted or non-existing script engine");
        QVERIFY(survivor.call().isUndefined());
        ScriptValue copy = survivor;
        survivor = ScriptValue();
    }
};

ZORB_TEST_MAIN(ScriptValueTests)
#include "ScriptValueTests.moc"
