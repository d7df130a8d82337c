// The math globals (Vec3, Quat, Mat4, Uuid) as scripts call them: an independent library's results,
// the edge cases of each object, and what printing them shows.

#include <cmath>

#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtTest/QtTest>

#include <Mat4.h>
#include <Quat.h>
#include <ScriptEngine.h>
#include <ScriptManager.h>
#include <Vec3.h>

#include "ScriptRunner.h"
#include "TestHome.h"

using zorb::test::MessageLog;

namespace {

// Every result as numbers: vectors and quaternions by component, matrices column by column.
const QString FLATTEN = QStringLiteral(R"(
function flat(r) {
    if (typeof r === 'number' || typeof r === 'boolean') { return [Number(r)]; }
    if ('r0c0' in r) {
        var out = [];
        for (var c = 0; c < 4; ++c) { for (var row = 0; row < 4; ++row) { out.push(r['r' + row + 'c' + c]); } }
        return out;
    }
    return 'w' in r ? [r.x, r.y, r.z, r.w] : [r.x, r.y, r.z];
})");

bool near(const QVector<double>& actual, const QVector<double>& expected, double tolerance, double sign = 1.0) {
    if (actual.size() != expected.size()) {
        return false;
    }
    for (int i = 0; i < actual.size(); ++i) {
        const double wanted = sign * expected[i];
        // Tolerance 0 means exact, zeros and infinities included.
        if (tolerance == 0.0 ? actual[i] != wanted : !(std::fabs(actual[i] - wanted) <= tolerance)) {
            return false;
        }
    }
    return true;
}

QString describe(const QVector<double>& values) {
    QStringList parts;
    for (double value : values) {
        parts.append(QString::number(value, 'g', 9));
    }
    return parts.join(", ");
}

} // namespace

class MathScriptObjectsTests : public QObject {
    Q_OBJECT

    ScriptManagerPointer _manager;
    MessageLog _log;

    QVector<double> numbers(const QString& expression) {
        ScriptValue result = _manager->engine()->evaluate("flat(" + expression + ")");
        QVector<double> values;
        const int count = result.property("length").toInt32();
        for (int i = 0; i < count; ++i) {
            values.append(result.property(quint32(i)).toNumber());
        }
        return values;
    }

private Q_SLOTS:
    void initTestCase() {
        _manager = newScriptManager(ScriptManager::NETWORKLESS_TEST_CONTEXT, QString(), QStringLiteral("math.js"));
        // The set-up on this thread: the script calls below run synchronously.
        _manager->initializeEngine();
        _log.attach(_manager.get());
        _manager->engine()->evaluate(FLATTEN);
    }
    void cleanupTestCase() {
        _manager.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Rows written by oracle/mathOracle.js from gl-matrix, conventions mapped there.
    void independentLibrary_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QVector<double>>("expected");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<bool>("eitherSign");
        QFile file(qEnvironmentVariable("ZORB_TEST_DATA") + "/mathOracle.tsv");
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QTextStream stream(&file);
        int line = 0;
        while (!stream.atEnd()) {
            const QStringList fields = stream.readLine().split('\t');
            ++line;
            QCOMPARE(fields.size(), 5);
            QVector<double> expected;
            for (const QString& value : fields[2].split(',')) {
                expected.append(value.toDouble());
            }
            QTest::addRow("%d %s", line, qPrintable(fields[0]))
                << fields[1] << expected << fields[3].toDouble() << (fields[4] == QLatin1String("sign"));
        }
        QVERIFY(line > 100);
    }
    void independentLibrary() {
        QFETCH(QString, expression);
        QFETCH(QVector<double>, expected);
        QFETCH(double, tolerance);
        QFETCH(bool, eitherSign);
        const QVector<double> actual = numbers(expression);
        const bool match = near(actual, expected, tolerance) || (eitherSign && near(actual, expected, tolerance, -1.0));
        QVERIFY2(match, qPrintable(expression + "\n got  " + describe(actual) + "\n want " + describe(expected)));
    }

    void edgeNumbers_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QVector<double>>("expected");
        QTest::addColumn<double>("tolerance");
        const double pi = 3.14159265358979;
        const double floatMax = 3.4028234663852886e38;
        QTest::newRow("toPolar of zero") << "Vec3.toPolar(Vec3.ZERO)" << QVector<double>{0, 0, 0} << 0.0;
        QTest::newRow("toPolar of +z") << "Vec3.toPolar(Vec3.UNIT_Z)" << QVector<double>{0, 0, 1} << 0.0;
        QTest::newRow("toPolar below the plane")
            << "Vec3.toPolar({x:0,y:-2,z:0})" << QVector<double>{pi / 2, 0, 2} << 1e-6;
        QTest::newRow("fromPolar straight down zeroes x and z")
            << "Vec3.fromPolar(Math.PI / 2, 0)" << QVector<double>{0, -1, 0} << 0.0;
        QTest::newRow("fromPolar scaled by the radius")
            << "Vec3.fromPolar({x:0,y:Math.PI/2,z:3})" << QVector<double>{3, 0, 0} << 1e-6;
        QTest::newRow("orientedAngle about +z")
            << "Vec3.orientedAngle(Vec3.UNIT_X, Vec3.UNIT_Y, Vec3.UNIT_Z)" << QVector<double>{90} << 1e-4;
        QTest::newRow("orientedAngle about -z")
            << "Vec3.orientedAngle(Vec3.UNIT_X, Vec3.UNIT_Y, Vec3.UNIT_NEG_Z)" << QVector<double>{-90} << 1e-4;
        QTest::newRow("getAngle in radians")
            << "Vec3.getAngle(Vec3.UNIT_X, Vec3.UNIT_Y)" << QVector<double>{pi / 2} << 1e-6;
        QTest::newRow("withinEpsilon at exactly epsilon")
            << "Vec3.withinEpsilon(Vec3.ZERO, {x:3,y:4,z:0}, 5)" << QVector<double>{1} << 0.0;
        QTest::newRow("withinEpsilon beyond")
            << "Vec3.withinEpsilon(Vec3.ZERO, {x:3,y:4,z:0}, 4.999)" << QVector<double>{0} << 0.0;
        QTest::newRow("FLOAT_MIN is the most negative")
            << "Vec3.FLOAT_MIN" << QVector<double>{-floatMax, -floatMax, -floatMax} << 0.0;
        QTest::newRow("UNIT_XYZ normalised")
            << "Vec3.UNIT_XYZ" << QVector<double>{0.57735026, 0.57735026, 0.57735026} << 1e-7;
        QTest::newRow("FRONT is -z") << "Vec3.FRONT" << QVector<double>{0, 0, -1} << 0.0;
        QTest::newRow("reflect at an unnormalised plane")
            << "Vec3.reflect({x:1,y:-1,z:0}, {x:0,y:2,z:0})" << QVector<double>{1, 7, 0} << 0.0;
        QTest::newRow("angleAxis in degrees turns front to left")
            << "Vec3.multiplyQbyV(Quat.angleAxis(90, Vec3.UNIT_Y), Vec3.FRONT)" << QVector<double>{-1, 0, 0} << 1e-6;
        QTest::newRow("angle answers radians")
            << "Quat.angle(Quat.angleAxis(90, Vec3.UNIT_Y))" << QVector<double>{1.5707964} << 1e-6;
        QTest::newRow("axis of the identity") << "Quat.axis(Quat.IDENTITY)" << QVector<double>{0, 0, 1} << 0.0;
        QTest::newRow("normalize of zero is the identity")
            << "Quat.normalize({x:0,y:0,z:0,w:0})" << QVector<double>{0, 0, 0, 1} << 0.0;
        QTest::newRow("forward of the identity")
            << "Quat.getForward(Quat.IDENTITY)" << QVector<double>{0, 0, -1} << 0.0;
        QTest::newRow("lookAtSimple straight up looks up")
            << "Quat.getForward(Quat.lookAtSimple(Vec3.ZERO, {x:0,y:10,z:0}))" << QVector<double>{0, 1, 0} << 1e-6;
        QTest::newRow("lookAtSimple straight up takes x as up")
            << "Quat.equal(Quat.lookAtSimple(Vec3.ZERO, {x:0,y:10,z:0}), Quat.lookAt(Vec3.ZERO, {x:0,y:10,z:0}, "
               "Vec3.UNIT_X))"
            << QVector<double>{1} << 0.0;
        QTest::newRow("slerp with itself is unchanged")
            << "Quat.equal(Quat.slerp(Quat.angleAxis(40, Vec3.UNIT_X), Quat.angleAxis(40, Vec3.UNIT_X), 0.3), "
               "Quat.angleAxis(40, Vec3.UNIT_X))"
            << QVector<double>{1} << 0.0;
        QTest::newRow("slerp of q and -q is q") << "Quat.slerp({x:0,y:0.6,z:0,w:0.8}, {x:0,y:-0.6,z:0,w:-0.8}, 0.7)"
                                                << QVector<double>{0, 0.6, 0, 0.8} << 1e-7;
        QTest::newRow("q and -q are not equal")
            << "Quat.equal({x:0,y:0.6,z:0,w:0.8}, {x:0,y:-0.6,z:0,w:-0.8})" << QVector<double>{0} << 0.0;
        QTest::newRow("pitch acts before yaw")
            << "Vec3.multiplyQbyV(Quat.fromPitchYawRollDegrees(90, 90, 0), Vec3.FRONT)" << QVector<double>{0, 1, 0}
            << 1e-6;
        QTest::newRow("safeEulerAngles in degrees")
            << "Quat.safeEulerAngles(Quat.fromPitchYawRollDegrees(10, 20, 30))" << QVector<double>{10, 20, 30} << 1e-3;
        QTest::newRow("16 floats, column-major")
            << "Mat4.createFromArray([0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15])"
            << QVector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15} << 0.0;
        QTest::newRow("9 floats fill the upper left")
            << "Mat4.createFromArray([0,1,2,3,4,5,6,7,8])"
            << QVector<double>{0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 0, 0, 0, 1} << 0.0;
        QTest::newRow("mirrored scale keeps its sign")
            << "Mat4.extractScale(Mat4.createFromScaleRotAndTrans({x:-2,y:1,z:3}, Quat.IDENTITY, Vec3.ZERO))"
            << QVector<double>{-2, 1, 3} << 1e-6;
        QTest::newRow("transformPoint divides by w")
            << "Mat4.transformPoint(Mat4.createFromArray([1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,2]), {x:2,y:4,z:6})"
            << QVector<double>{1, 2, 3} << 0.0;
        QTest::newRow("getForward of a scaled matrix is unit")
            << "Mat4.getForward(Mat4.createFromScaleRotAndTrans({x:1,y:1,z:5}, Quat.IDENTITY, Vec3.ZERO))"
            << QVector<double>{0, 0, -1} << 0.0;
    }
    void edgeNumbers() {
        QFETCH(QString, expression);
        QFETCH(QVector<double>, expected);
        QFETCH(double, tolerance);
        const QVector<double> actual = numbers(expression);
        QVERIFY2(near(actual, expected, tolerance),
                 qPrintable(expression + "\n got  " + describe(actual) + "\n want " + describe(expected)));
    }

    void edgeTexts_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");
        QTest::newRow("NONE") << "Uuid.NONE"
                              << "{00000000-0000-0000-0000-000000000000}";
        QTest::newRow("null ID prints as NONE") << "Uuid.toString(Uuid.fromString('x')) === Uuid.NONE"
                                                << "true";
        QTest::newRow("text that is no ID") << "Uuid.fromString('not an id')"
                                            << "null";
        QTest::newRow("braces optional") << "Uuid.fromString('0f8fad5b-d9cb-469f-a165-70867728950e')"
                                         << "{0f8fad5b-d9cb-469f-a165-70867728950e}";
        QTest::newRow("upper case read, lower case written")
            << "Uuid.toString('{0F8FAD5B-D9CB-469F-A165-70867728950E}')"
            << "{0f8fad5b-d9cb-469f-a165-70867728950e}";
        QTest::newRow("generated is not null") << "Uuid.isNull(Uuid.generate())"
                                               << "false";
        QTest::newRow("two generated differ") << "Uuid.isEqual(Uuid.generate(), Uuid.generate())"
                                              << "false";
        QTest::newRow("equal whatever the case")
            << "Uuid.isEqual('{0F8FAD5B-D9CB-469F-A165-70867728950E}', '0f8fad5b-d9cb-469f-a165-70867728950e')"
            << "true";
        QTest::newRow("getNullUuid") << "Uuid.getNullUuid() === Uuid.NONE"
                                     << "true";
        QTest::newRow("wrong count raises")
            << "(function () { try { Mat4.createFromArray([1,2,3,4]); return 'returned'; } catch (e) {"
               " return String(e.message || e); } })()"
            << "createFromVector requires 16 floats for mat4 (or 9 if providing a mat3)";
    }
    void edgeTexts() {
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        QCOMPARE(_manager->engine()->evaluate("String(" + expression + ")").toString(), expected);
    }

    // Scripts can't pass NaN (the converters refuse it), but native callers can.
    void nanIsNeverEqual() {
        const float nan = std::nanf("");
        QVERIFY(!Vec3().equal(glm::vec3(nan, 0.0f, 0.0f), glm::vec3(nan, 0.0f, 0.0f)));
        QVERIFY(!Quat().equal(glm::quat(nan, 0.0f, 0.0f, 0.0f), glm::quat(nan, 0.0f, 0.0f, 0.0f)));
    }

    // Outside a script call the wrong count answers the identity and raises nothing.
    void wrongCountAnswersIdentity() { QCOMPARE(Mat4().createFromArray({1, 2, 3, 4}), glm::mat4(1.0f)); }

    void printing_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("expected");
        QTest::newRow("vector") << "Vec3.print('pos', {x:1,y:2,z:3})"
                                << "pos dvec3(1.000000, 2.000000, 3.000000)";
        QTest::newRow("quaternion") << "Quat.print('q', Quat.IDENTITY)"
                                    << "q dquat(1.000000, {0.000000, 0.000000, 0.000000})";
        QTest::newRow("quaternion in degrees") << "Quat.print('e', Quat.angleAxis(90, Vec3.UNIT_Y), true)"
                                               << "e dvec3(0.000000, 90.000000, 0.000000)";
        QTest::newRow("matrix by columns")
            << "Mat4.print('m', Mat4.createFromArray([0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]))"
            << "m dmat4x4((0.000000, 1.000000, 2.000000, 3.000000), (4.000000, 5.000000, 6.000000, 7.000000), "
               "(8.000000, 9.000000, 10.000000, 11.000000), (12.000000, 13.000000, 14.000000, 15.000000))";
        QTest::newRow("matrix by rows")
            << "Mat4.print('m', Mat4.createFromArray([0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]), true)"
            << "m dmat4x4((0.000000, 4.000000, 8.000000, 12.000000), (1.000000, 5.000000, 9.000000, 13.000000), "
               "(2.000000, 6.000000, 10.000000, 14.000000), (3.000000, 7.000000, 11.000000, 15.000000))";
        QTest::newRow("identifier") << "Uuid.print('id', '0f8fad5b-d9cb-469f-a165-70867728950e')"
                                    << "id {0f8fad5b-d9cb-469f-a165-70867728950e}";
        QTest::newRow("label with blanks") << "Vec3.print('a b', Vec3.ZERO)"
                                           << "a b dvec3(0.000000, 0.000000, 0.000000)";
    }
    void printing() {
        QFETCH(QString, statement);
        QFETCH(QString, expected);
        _log.clear();
        _manager->engine()->evaluate(statement);
        QCOMPARE(_log.printed(), QStringList{expected});
    }

    // Printing outside a script call only logs: nothing reaches a manager.
    void printingOutsideScripts() {
        _log.clear();
        Mat4().print(QStringLiteral("m"), glm::mat4(1.0f));
        QVERIFY(_log.printed().isEmpty());
    }
};

ZORB_TEST_MAIN(MathScriptObjectsTests)
#include "MathScriptObjectsTests.moc"
