// Conversions between script values and Qt variants, and the container converters.

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QTime>
#include <QtTest/QtTest>

#include <ScriptEngine.h>
#include <ScriptEngineCast.h>
#include <v8/ScriptEngineV8.h>
#include <v8/ScriptValueV8Wrapper.h>

#include "TestHome.h"

struct Opaque {
    int n{0};
};
Q_DECLARE_METATYPE(Opaque)

namespace {

ScriptValue firstToScript(ScriptEngine* engine, const Opaque& value) {
    return engine->newValue(value.n);
}
bool firstFromScript(const ScriptValue& value, Opaque& out) {
    out.n = value.toInt32();
    return true;
}
ScriptValue secondToScript(ScriptEngine* engine, const Opaque& value) {
    return engine->newValue(value.n * 10);
}
bool secondFromScript(const ScriptValue& value, Opaque& out) {
    out.n = value.toInt32() * 10;
    return value.isNumber();
}

} // namespace

class ScriptConversionTests : public QObject {
    Q_OBJECT
private:
    ScriptEngineV8* v8() { return static_cast<ScriptEngineV8*>(_engine.get()); }
    bool cast(const QString& source, QVariant& out, int type) {
        ScriptValue value = _engine->evaluate("(" + source + ")");
        return v8()->castValueToVariant(ScriptValueV8Wrapper::unwrap(value)->toV8Value(), out, type);
    }

private slots:
    void init() { _engine = newScriptEngine(); }
    void cleanup() { _engine.reset(); }

    void scriptToVariant_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("converts");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("object") << "({a: 1, b: {c: 'x'}, d: [true, null]})" << 0 << true
                                << QVariant(QVariantMap{{"a", 1.0},
                                                        {"b", QVariantMap{{"c", "x"}}},
                                                        {"d", QVariantList{true, QVariant::fromValue(nullptr)}}});
        QTest::newRow("function") << "(function() {})" << 0 << true << QVariant(QVariantMap());
        QTest::newRow("undefined") << "undefined" << 0 << true << QVariant();
        QTest::newRow("symbol any") << "Symbol('s')" << 0 << true << QVariant();
        QTest::newRow("symbol variant") << "Symbol('s')" << int(QMetaType::QVariant) << false << QVariant();
        QTest::newRow("object to int") << "({})" << int(QMetaType::Int) << false << QVariant();
        QTest::newRow("string to int") << "'12'" << int(QMetaType::Int) << true << QVariant(12);
        QTest::newRow("float") << "1.5" << int(QMetaType::Float) << true << QVariant(1.5f);
        QTest::newRow("uint max") << "4294967295" << int(QMetaType::UInt) << true << QVariant(4294967295u);
        QTest::newRow("number to object")
            << "3" << int(QMetaType::QObjectStar) << true << QVariant::fromValue<QObject*>(nullptr);
        QTest::newRow("time") << "3" << int(QMetaType::QTime) << false << QVariant();
        QTest::newRow("throwing valueOf to double")
            << "({valueOf() { throw 1; }})" << int(QMetaType::Double) << false << QVariant();
        QTest::newRow("symbol to string") << "Symbol('s')" << int(QMetaType::QString) << false << QVariant();
        QTest::newRow("throwing toString")
            << "({toString() { throw 1; }})" << int(QMetaType::QString) << false << QVariant();
        QTest::newRow("string list") << "['a', 'b']" << int(QMetaType::QStringList) << true
                                     << QVariant(QStringList{"a", "b"});
        QTest::newRow("object to string list") << "({length: 2})" << int(QMetaType::QStringList) << false << QVariant();
        QTest::newRow("cyclic") << "(function() { var o = {}; o.self = o; return o; })()" << 0 << false << QVariant();
        QTest::newRow("cyclic array") << "(function() { var a = [1]; a.push({back: a}); return a; })()" << 0 << false
                                      << QVariant();
        QTest::newRow("deep") << "(function() { var o = {}; for (var i = 0; i < 5000; i++) o = {o: o}; return o; })()"
                              << 0 << false << QVariant();
        QTest::newRow("shared, not cyclic")
            << "(function() { var s = {v: 1}; return {a: s, b: s}; })()" << 0 << true
            << QVariant(QVariantMap{{"a", QVariantMap{{"v", 1.0}}}, {"b", QVariantMap{{"v", 1.0}}}});
        QTest::newRow("sparse huge array")
            << "(function() { var a = []; a.length = 4e9; return a; })()" << 0 << false << QVariant();
        QTest::newRow("cyclic map") << "(function() { var o = {}; o.self = o; return o; })()"
                                    << int(QMetaType::QVariantMap) << false << QVariant();
    }
    void scriptToVariant() {
        QFETCH(QString, source);
        QFETCH(int, type);
        QFETCH(bool, converts);
        QFETCH(QVariant, expected);
        QVariant out;
        QCOMPARE(cast(source, out, type), converts);
        if (converts) {
            QCOMPARE(out, expected);
        }
        QVERIFY(!_engine->hasUncaughtException());
        QCOMPARE(_engine->evaluate("2").toInt32(), 2);
    }

    void variantToScript_data() {
        QTest::addColumn<QVariant>("variant");
        QTest::addColumn<QString>("check");
        QTest::newRow("uint max") << QVariant(4294967295u) << "v === 4294967295";
        QTest::newRow("ushort") << QVariant::fromValue<ushort>(65535) << "v === 65535";
        QTest::newRow("int") << QVariant(-5) << "v === -5";
        QTest::newRow("longlong") << QVariant(qint64(1) << 40) << "v === 1099511627776";
        QTest::newRow("null") << QVariant::fromValue(nullptr) << "v === null";
        QTest::newRow("invalid") << QVariant() << "v === undefined";
        QTest::newRow("list") << QVariant(QVariantList{1, "a", QVariantMap{{"k", true}}})
                              << "v.length === 3 && v[1] === 'a' && v[2].k === true";
        QTest::newRow("json") << QVariant(QJsonObject{{"x", QJsonArray{1, 2}}}) << "v.x[1] === 2";
        QTest::newRow("date") << QVariant(QDate(2020, 1, 2)) << "v.getFullYear() === 2020 && v.getDate() === 2";
        QTest::newRow("unknown") << QVariant::fromValue(Opaque()) << "v === undefined";
    }
    void variantToScript() {
        QFETCH(QVariant, variant);
        QFETCH(QString, check);
        _engine->globalObject().setProperty("v", _engine->newVariant(variant));
        QVERIFY2(_engine->evaluate(check).toBool(), qPrintable(check));
    }

    void dateTimeRoundTrips() {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(1234567890123);
        ScriptValue value = _engine->newVariant(when);
        QCOMPARE(value.toVariant().toDateTime(), QDateTime()); // a Date is an object to the untyped conversion
        QCOMPARE(_engine->convert(value, QMetaType::QDateTime).toDateTime(), when);
    }

    void registeringAgainReplacesBothFunctions() {
        scriptRegisterMetaType<Opaque, firstToScript, firstFromScript>(_engine.get());
        QCOMPARE(scriptValueFromValue(_engine.get(), Opaque{4}).toInt32(), 4);
        scriptRegisterMetaType<Opaque, secondToScript, secondFromScript>(_engine.get());
        QCOMPARE(scriptValueFromValue(_engine.get(), Opaque{4}).toInt32(), 40);
        QCOMPARE(scriptvalue_cast<Opaque>(_engine->newValue(3)).n, 30);
        QVERIFY(!_engine->convert(_engine->newValue(QStringLiteral("x")), qMetaTypeId<Opaque>()).isValid());
    }

    void conversionCosts_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("cost");
        QTest::newRow("number double") << "3" << int(QMetaType::Double) << 0;
        QTest::newRow("number string") << "3" << int(QMetaType::QString) << 100;
        QTest::newRow("number bool") << "3" << int(QMetaType::Bool) << 5;
        QTest::newRow("string string") << "'a'" << int(QMetaType::QString) << 0;
        QTest::newRow("string int") << "'a'" << int(QMetaType::Int) << 100;
        QTest::newRow("bool string") << "true" << int(QMetaType::QString) << 50;
        QTest::newRow("object") << "({})" << int(QMetaType::Int) << 0;
    }
    void conversionCosts() {
        QFETCH(QString, source);
        QFETCH(int, type);
        QFETCH(int, cost);
        ScriptValue value = _engine->evaluate("(" + source + ")");
        QCOMPARE(v8()->conversionCost(ScriptValueV8Wrapper::unwrap(value)->toV8Value(), type), cost);
    }

private:
    ScriptEnginePointer _engine;
};

ZORB_TEST_MAIN(ScriptConversionTests)
#include "ScriptConversionTests.moc"
