// The converters of the shared value types: vectors, colours, matrices, identifiers, lists, records.

#include <QtCore/QRect>
#include <QtCore/QSizeF>
#include <QtCore/QUuid>
#include <QtGui/QColor>
#include <QtTest/QtTest>

#include <AACube.h>
#include <AddressManager.h>
#include <DebugDraw.h>
#include <DependencyManager.h>
#include <IsolatedScriptEngine.h>
#include <PickRay.h>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>
#include <RegisteredMetaTypes.h>
#include <ScriptMessage.h>
#include <ScriptValueUtils.h>

#include "LogCapture.h"
#include "TestHome.h"

Q_DECLARE_METATYPE(glm::vec3*)

class TestModes : public QObject {
    Q_OBJECT
public:
    enum Trigger { UserInput = 0, Back = 1, Forward = 2, VisitUserFromPAL = 8 };
    Q_ENUM(Trigger)
};

class TypeConversionTests : public QObject {
    Q_OBJECT
private:
    ScriptValue eval(const QString& source) { return _engine->evaluate("(" + source + ")"); }

private slots:
    void init() {
        _engine = newScriptEngine();
        registerScriptMetaTypes(_engine.get());
    }
    void cleanup() { _engine.reset(); }

    void vec3FromScript_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("converts");
        QTest::addColumn<glm::vec3>("expected");
        QTest::newRow("array") << "[1, 2, 3]" << true << glm::vec3(1, 2, 3);
        QTest::newRow("string array") << "['1', '2', '3']" << true << glm::vec3(1, 2, 3);
        QTest::newRow("short array") << "[1, 2]" << false << glm::vec3();
        QTest::newRow("null element") << "[1, null, 3]" << false << glm::vec3();
        QTest::newRow("NaN element") << "[1, 'x', 3]" << false << glm::vec3();
        QTest::newRow("number") << "5" << true << glm::vec3(5);
        QTest::newRow("colour name") << "'red'" << true << glm::vec3(255, 0, 0);
        QTest::newRow("hex colour") << "'#ff8000'" << true << glm::vec3(255, 128, 0);
        QTest::newRow("not a colour") << "'nocolour'" << false << glm::vec3();
        QTest::newRow("colour object") << "{red: 255, green: 128, blue: 0}" << true << glm::vec3(255, 128, 0);
        QTest::newRow("aliases") << "{x: null, r: 5, y: 1, z: 2}" << true << glm::vec3(5, 1, 2);
        QTest::newRow("one component fails") << "{x: 1}" << false << glm::vec3();
        QTest::newRow("null falls through") << "{x: 1, y: null, z: 2}" << false << glm::vec3();
        QTest::newRow("null last name") << "{x: 1, green: null, z: 2}" << true << glm::vec3(1, 0, 2);
        QTest::newRow("throwing getter") << "{get x() { throw 1; }, y: 1, z: 1}" << false << glm::vec3();
        QTest::newRow("throwing valueOf") << "{x: {valueOf() { throw 1; }}, y: 1, z: 1}" << true << glm::vec3(0, 1, 1);
        QTest::newRow("symbol") << "{x: Symbol(), y: 1, z: 1}" << true << glm::vec3(0, 1, 1);
        QTest::newRow("true") << "true" << false << glm::vec3();
        QTest::newRow("null") << "null" << false << glm::vec3();
        QTest::newRow("undefined") << "undefined" << false << glm::vec3();
    }
    void vec3FromScript() {
        QFETCH(QString, source);
        QFETCH(bool, converts);
        QFETCH(glm::vec3, expected);
        glm::vec3 out(-7.0f);
        QCOMPARE(vec3FromScriptValue(eval(source), out), converts);
        QCOMPARE(out, converts ? expected : glm::vec3(-7.0f));
        QVERIFY(!_engine->hasUncaughtException());
        QCOMPARE(eval("1").toInt32(), 1);
    }

    void vec3ScriptForm() {
        _engine->globalObject().setProperty("v", vec3ToScriptValue(_engine.get(), glm::vec3(1, 2, 3)));
        QVERIFY(eval("v[0] === 1 && v.r === 1 && v.red === 1 && v.defined === true").toBool());
        QCOMPARE(eval("v.g = 7, v.y").toInt32(), 7);
        QCOMPARE(eval("JSON.stringify(v)").toString(), QStringLiteral("{\"x\":1,\"y\":7,\"z\":3}"));
        QCOMPARE(eval("Object.keys(v).join()").toString(), QStringLiteral("x,y,z"));
        eval("delete globalThis.__zorb_vec3__");
        QTest::ignoreMessage(QtDebugMsg, "vec3ToScriptValue: creating prototype");
        _engine->globalObject().setProperty("w", vec3ToScriptValue(_engine.get(), glm::vec3(4, 5, 6)));
        QVERIFY(eval("w.blue === 6 && v.blue === 3").toBool());
        _engine->globalObject().setProperty("c", u8vec3ColorToScriptValue(_engine.get(), glm::u8vec3(9, 8, 7)));
        QVERIFY(eval("c.x === 9 && c[0] === 9 && c.green === 8").toBool());
        _engine->globalObject().setProperty("t", vec2ToScriptValue(_engine.get(), glm::vec2(3, 4)));
        QVERIFY(eval("t.u === 3 && t[1] === 4").toBool());
    }

    void otherVectors() {
        glm::vec2 v2(0.0f);
        QVERIFY(vec2FromScriptValue(eval("7"), v2));
        QCOMPARE(v2, glm::vec2(7));
        v2 = glm::vec2(0.0f);
        QVERIFY(vec2FromScriptValue(eval("[1, 2, 3]"), v2));
        QCOMPARE(v2, glm::vec2(0));
        QVERIFY(vec2FromScriptValue(eval("{u: 3, v: 4}"), v2));
        QCOMPARE(v2, glm::vec2(3, 4));

        glm::u8vec3 u8(0);
        QVERIFY(u8vec3FromScriptValue(eval("300"), u8));
        QCOMPARE(u8, glm::u8vec3(255));
        QVERIFY(u8vec3FromScriptValue(eval("{x: 256, y: -4, z: 12.6}"), u8));
        QCOMPARE(u8, glm::u8vec3(255, 0, 13));
        QVERIFY(u8vec3FromScriptValue(eval("'blue'"), u8));
        QCOMPARE(u8, glm::u8vec3(0, 0, 255));
        QVERIFY(u8vec3FromScriptValue(eval("[1, 2]"), u8));
        QCOMPARE(u8, glm::u8vec3(0, 0, 255));
    }

    void quaternions_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("converts");
        QTest::addColumn<glm::quat>("expected");
        const float third = 1.0f / std::sqrt(3.0f);
        QTest::newRow("normalised") << "{x: 0, y: 0, z: 0, w: 2}" << true << glm::quat(1, 0, 0, 0);
        QTest::newRow("zero") << "{x: 0, y: 0, z: 0, w: 0}" << true << glm::quat(1, 0, 0, 0);
        QTest::newRow("missing w") << "{x: 1, y: 2, z: 3}" << false << glm::quat();
        QTest::newRow("array") << "[0, 0, 0, 1]" << false << glm::quat();
        QTest::newRow("null w") << "{x: 1, y: 1, z: 1, w: null}" << true << glm::quat(0, third, third, third);
    }
    void quaternions() {
        QFETCH(QString, source);
        QFETCH(bool, converts);
        QFETCH(glm::quat, expected);
        glm::quat out(0.5f, 0.5f, 0.5f, 0.5f);
        QCOMPARE(quatFromScriptValue(eval(source), out), converts);
        if (converts) {
            QVERIFY(glm::all(glm::epsilonEqual(glm::vec4(out.x, out.y, out.z, out.w),
                                               glm::vec4(expected.x, expected.y, expected.z, expected.w), 1e-6f)));
        }
        ScriptValue nan = quatToScriptValue(_engine.get(), glm::quat(NAN, 0, 0, 0));
        QVERIFY(nan.getPropertyNames().isEmpty());
    }

    void matricesAndColours() {
        glm::mat4 matrix(1.0f);
        matrix[3] = glm::vec4(1, 2, 3, 1);
        glm::mat4 back(5.0f);
        QVERIFY(mat4FromScriptValue(mat4toScriptValue(_engine.get(), matrix), back));
        QCOMPARE(back, matrix);
        QVERIFY(mat4FromScriptValue(eval("{}"), back));
        QCOMPARE(back, glm::mat4(0.0f));

        QColor colour;
        QVERIFY(qColorFromScriptValue(eval("0xFF8000"), colour));
        QCOMPARE(colour, QColor(255, 128, 0, 255));
        QVERIFY(qColorFromScriptValue(eval("{red: 10}"), colour));
        QCOMPARE(colour, QColor(10, 0, 0, 255));
        QVERIFY(qColorFromScriptValue(eval("{red: 300, green: 0, blue: 0}"), colour));
        QVERIFY(!colour.isValid());
        QVERIFY(qColorFromScriptValue(eval("{red: 1, green: 2, blue: 3, alpha: '9'}"), colour));
        QCOMPARE(colour.alpha(), 255);
    }

    void identifiers_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QUuid>("expected");
        const QUuid id = QUuid::fromString(QStringLiteral("{6c1b2b8e-0a44-4f5d-9a0e-2c3d4e5f6a7b}"));
        QTest::newRow("braced") << "'{6c1b2b8e-0a44-4f5d-9a0e-2c3d4e5f6a7b}'" << id;
        QTest::newRow("bare") << "'6c1b2b8e-0a44-4f5d-9a0e-2c3d4e5f6a7b'" << id;
        QTest::newRow("undefined") << "undefined" << QUuid();
        QTest::newRow("number") << "5" << QUuid();
        QTest::newRow("object") << "({})" << QUuid();
        QTest::newRow("null") << "null" << QUuid();
    }
    void identifiers() {
        QFETCH(QString, source);
        QFETCH(QUuid, expected);
        QUuid out = QUuid::createUuid();
        QVERIFY(quuidFromScriptValue(eval(source), out));
        QCOMPARE(out, expected);
        QVERIFY(quuidToScriptValue(_engine.get(), QUuid()).isNull());
        QCOMPARE(
            quuidToScriptValue(_engine.get(), expected.isNull() ? QUuid::createUuid() : expected).toString().size(),
            38);
    }

    void lists_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("count");
        QTest::newRow("array") << "[1, 2, 3]" << 3;
        QTest::newRow("length object") << "({length: 2, 0: 1, 1: 2})" << -1;
        QTest::newRow("huge length object") << "({length: 4e9})" << -1;
        QTest::newRow("negative") << "({length: -1})" << -1;
        QTest::newRow("sparse huge array") << "(function() { var a = []; a.length = 4e9; return a; })()" << -1;
    }
    void lists() {
        QFETCH(QString, source);
        QFETCH(int, count);
        QVector<unsigned int> values;
        QCOMPARE(sequenceFromScriptValue(eval(source), values), count >= 0);
        QCOMPARE(values.size(), qMax(count, 0));
        QVector<glm::vec3> vectors;
        QCOMPARE(qVectorVec3FromScriptValue(eval(source), vectors), count >= 0);
        QCOMPARE(qVectorFloatFromScriptValue(eval(source)).size(), qMax(count, 0));
    }

    void typedListForms() {
        QCOMPARE(qVectorFloatFromScriptValue(eval("[1, 'x', 2]")), QVector<float>({1, 2}));
        QVector<float> registered;
        QVERIFY(qVectorFloatFromScriptValue(eval("[1, 'x', 2]"), registered));
        QCOMPARE(registered, QVector<float>({1, 0, 2}));
        QCOMPARE(scriptvalue_cast<QVector<unsigned int>>(eval("[1, 2, 3]")), QVector<unsigned int>({1, 2, 3}));
        const QVector<glm::quat> quats = scriptvalue_cast<QVector<glm::quat>>(eval("[{x: 0, y: 0, z: 0, w: 1}, 5]"));
        QCOMPARE(quats.size(), 2);
        QCOMPARE(quats[1], glm::quat(1, 0, 0, 0));
        QCOMPARE(qVectorQStringFromScriptValue(eval("['a', 1]")), QVector<QString>({"a", "1"}));
        QVERIFY(isStringArray(eval("[]")));
        QVERIFY(!isStringArray(eval("['a', 1]")));
        QVERIFY(!isStringArray(eval("'a'")));
        _engine->globalObject().setProperty("uints", qVectorIntToScriptValue(_engine.get(), {4294967295u}));
        QVERIFY(eval("uints[0] === 4294967295").toBool());
    }

    void records() {
        PickRay ray(glm::vec3(9), glm::vec3(9));
        QVERIFY(pickRayFromScriptValue(eval("{origin: {x: 1, y: 2}}"), ray));
        QCOMPARE(ray.origin, glm::vec3(9));
        QVERIFY(pickRayFromScriptValue(eval("{direction: {x: 0, y: 0, z: -1}}"), ray));
        QCOMPARE(ray.direction, glm::vec3(0, 0, -1));
        QRect rect;
        QVERIFY(qRectFromScriptValue(eval("{x: 1, y: 2, width: 3, height: 4}"), rect));
        QCOMPARE(rect, QRect(1, 2, 3, 4));
        AACube cube;
        QVERIFY(aaCubeFromScriptValue(aaCubeToScriptValue(_engine.get(), AACube(glm::vec3(1, 2, 3), 4)), cube));
        QCOMPARE(cube.getCorner(), glm::vec3(1, 2, 3));
        QCOMPARE(cube.getScale(), 4.0f);
        QVERIFY(!_engine->convert(eval("{}"), qMetaTypeId<Collision>()).isValid());
        QVERIFY(!_engine->convert(eval("{}"), qMetaTypeId<AnimationDetails>()).isValid());
        QCOMPARE(scriptvalue_cast<QByteArray>(byteArrayToScriptValue(_engine.get(), QByteArray("abc"))),
                 QByteArray("abc"));
        QByteArray bytes("kept");
        QVERIFY(!byteArrayFromScriptValue(eval("'abc'"), bytes));
        QCOMPARE(bytes, QByteArray("kept"));
    }

    void enums_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("converts");
        QTest::addColumn<int>("expected");
        QTest::newRow("key") << "8" << true << 8;
        QTest::newRow("not a key") << "9" << false << 0;
        QTest::newRow("truncated") << "2.7" << true << 2;
        QTest::newRow("text") << "'2'" << false << 0;
    }
    void enums() {
        QFETCH(QString, source);
        QFETCH(bool, converts);
        QFETCH(int, expected);
        TestModes::Trigger trigger = TestModes::UserInput;
        QCOMPARE(enumFromScriptValue(eval(source), trigger), converts);
        QCOMPARE(int(trigger), expected);
    }

    // Members whose parameter types have converters are wrapped without complaint and can be called.
    void wrappedMembersHaveConverters() {
        zorb::test::LogCapture logs;
        DependencyManager::set<AddressManager>();
        _engine->globalObject().setProperty("addresses",
                                            _engine->newQObject(DependencyManager::get<AddressManager>().data()));
        _engine->registerGlobalObject("DebugDraw", &DebugDraw::instance());
        QVERIFY(eval("typeof DebugDraw.drawRays === 'function' && typeof addresses.goToLocalHostpanel === 'function'")
                    .toBool());
        DependencyManager::destroy<AddressManager>();
        for (const auto& message : logs.messages()) {
            const bool namesMember = message.text.contains("drawRays") || message.text.contains("goToLocalHostpanel") ||
                                     message.text.contains("goToEntry");
            QVERIFY2(!(message.type == QtCriticalMsg && namesMember), qPrintable(message.text));
        }
    }

    void lineSegments_data() {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<DebugDraw::Lines>("expected");
        const glm::vec3 x(1, 0, 0);
        QTest::newRow("one") << "[[[1, 0, 0], [2, 0, 0]]]" << DebugDraw::Lines{{x, 2.0f * x}};
        QTest::newRow("objects") << "[[{x: 1, y: 0, z: 0}, 'red'], [0, [0, 0, 1]]]"
                                 << DebugDraw::Lines{{x, glm::vec3(255, 0, 0)}, {glm::vec3(0), glm::vec3(0, 0, 1)}};
        QTest::newRow("empty") << "[]" << DebugDraw::Lines{};
        QTest::newRow("lone point") << "[[[1, 0, 0], [2, 0, 0]], [[1, 0, 0]]]" << DebugDraw::Lines{};
        QTest::newRow("three points") << "[[[1, 0, 0], [2, 0, 0], [3, 0, 0]]]" << DebugDraw::Lines{};
        QTest::newRow("bad point") << "[[[1, 0, 0], 'nocolour']]" << DebugDraw::Lines{};
        QTest::newRow("not a list") << "{0: [[1, 0, 0], [2, 0, 0]], length: 1}" << DebugDraw::Lines{};
    }
    void lineSegments() {
        QFETCH(QString, lines);
        QFETCH(DebugDraw::Lines, expected);
        const bool valid = !expected.isEmpty() || lines == "[]";
        DebugDraw::Lines converted;
        QCOMPARE(lineSegmentsFromScriptValue(eval(lines), converted), valid);
        QCOMPARE(converted, expected);
        if (valid) {
            DebugDraw::Lines back;
            QVERIFY(lineSegmentsFromScriptValue(lineSegmentsToScriptValue(_engine.get(), expected), back));
            QCOMPARE(back, expected);
        }
        // Through the debug drawer: every segment turned and moved, or nothing at all.
        _engine->registerGlobalObject("DebugDraw", &DebugDraw::instance());
        DebugDraw::instance().clearRays();
        eval("DebugDraw.drawRays(" + lines +
             ", {x: 1, y: 0, z: 0, w: 1}, [0, 1, 0], {x: 0, y: 0.70710678, z: 0, w: 0.70710678})");
        const DebugDraw::Rays rays = DebugDraw::instance().takeRays();
        QCOMPARE(rays.size(), expected.size());
        QCOMPARE(_engine->hasUncaughtException(), !valid);
        _engine->clearExceptions();
        if (valid && lines.startsWith("[[[1")) {
            QVERIFY(glm::distance(rays[0].start, glm::vec3(0, 1, -1)) < 1e-5f);
            QVERIFY(glm::distance(rays[0].end, glm::vec3(0, 1, -2)) < 1e-5f);
            QCOMPARE(rays[0].color, glm::vec4(1, 0, 0, 1));
        }
    }

    void scriptMessages_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<int>("line");
        QTest::addColumn<bool>("nullId");
        const QString rest = R"("fileName": "f.js", "type": 1, "severity": 2)";
        QTest::newRow("complete")
            << R"({"message": "m", "lineNumber": 3, "entityID": "{6c1b2b8e-0a44-4f5d-9a0e-2c3d4e5f6a7b}", )" + rest +
                   "}"
            << true << 3 << false;
        QTest::newRow("empty") << "{}" << false << -1 << true;
        QTest::newRow("line as text") << R"({"message": "m", "lineNumber": "3", "entityID": "x", )" + rest + "}"
                                      << false << -1 << true;
        QTest::newRow("bad id") << R"({"message": "m", "lineNumber": 3.5, "entityID": "nope", )" + rest + "}" << true
                                << 0 << true;
    }
    void scriptMessages() {
        QFETCH(QString, json);
        QFETCH(bool, reads);
        QFETCH(int, line);
        QFETCH(bool, nullId);
        ScriptMessage message;
        QCOMPARE(message.fromJson(QJsonDocument::fromJson(json.toUtf8()).object()), reads);
        QCOMPARE(message.lineNumber, line);
        QCOMPARE(message.entityID.isNull(), nullId);
    }

    void isolatedEngineServesOtherThreads() {
        auto isolated = std::make_unique<IsolatedScriptEngine>();
        int result = 0;
        QThread* user = QThread::create([&] {
            std::lock_guard<std::mutex> lock(isolated->mutex);
            result = isolated->engine->evaluate(QStringLiteral("6 * 7")).toInt32();
        });
        user->start();
        user->wait();
        delete user;
        QCOMPARE(result, 42);
        isolated.reset();
    }

private:
    ScriptEnginePointer _engine;
};

ZORB_TEST_MAIN(TypeConversionTests)
#include "TypeConversionTests.moc"
