// Viewpoint paths read and written, refusals of numbers no one can go to, and place names.

#include <QtTest/QtTest>

#include <glm/gtc/quaternion.hpp>

#include "TestHome.h"
#include "Viewpoint.h"

Q_DECLARE_METATYPE(glm::vec3)
Q_DECLARE_METATYPE(glm::quat)

class ViewpointTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void writtenPathsReadBack_data();
    void writtenPathsReadBack();
    void facingPath();
    void placeNames_data();
    void placeNames();
};

namespace {
constexpr int NOT_VIEWPOINT = int(Viewpoint::Result::NotViewpoint);
constexpr int REFUSED = int(Viewpoint::Result::Refused);
constexpr int VALID = int(Viewpoint::Result::Valid);
const glm::quat IDENTITY(1.0f, 0.0f, 0.0f, 0.0f);

bool near(const glm::vec3& a, const glm::vec3& b) {
    return glm::all(glm::lessThan(glm::abs(a - b), glm::vec3(1e-4f)));
}
bool near(const glm::quat& a, const glm::quat& b) {
    return std::abs(glm::dot(a, b)) > 1.0f - 1e-5f;
}
} // namespace

void ViewpointTests::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::addColumn<glm::vec3>("position");
    QTest::addColumn<bool>("hasOrientation");
    QTest::addColumn<glm::quat>("orientation");

    const glm::vec3 p123(1, 2, 3);
    const glm::vec3 zero(0.0f);
    QTest::newRow("position") << "/1,2,3" << VALID << p123 << false << IDENTITY;
    QTest::newRow("position and slash") << "/1,2,3/" << VALID << p123 << false << IDENTITY;
    QTest::newRow("identity orientation") << "/1,2,3/0,0,0,1" << VALID << p123 << true << IDENTITY;
    QTest::newRow("zero quaternion is identity") << "/1,2,3/0,0,0,0" << VALID << p123 << true << IDENTITY;
    QTest::newRow("orientation normalised")
        << "/1,2,3/0,2,0,2" << VALID << p123 << true << glm::quat(0.70710678f, 0, 0.70710678f, 0);
    QTest::newRow("signs, decimals, exponents, spaces")
        << "/-1.5 , +.25,2e2 /0,0,1,0 " << VALID << glm::vec3(-1.5f, 0.25f, 200.0f) << true << glm::quat(0, 0, 0, 1);
    QTest::newRow("incomplete orientation") << "/1,2,3/0,0,0" << VALID << p123 << false << IDENTITY;
    QTest::newRow("not an orientation after the slash") << "/1,2,3/spawn" << VALID << p123 << false << IDENTITY;
    QTest::newRow("after a named path") << "/spawn/1,2,3" << VALID << p123 << false << IDENTITY;
    QTest::newRow("space after slash") << "/ 1 , 2 , 3 /" << NOT_VIEWPOINT << zero << false << IDENTITY;
    QTest::newRow("four numbers") << "/1,2,3,4" << NOT_VIEWPOINT << zero << false << IDENTITY;
    QTest::newRow("two numbers") << "/1,2" << NOT_VIEWPOINT << zero << false << IDENTITY;
    QTest::newRow("named path") << "/spawn" << NOT_VIEWPOINT << zero << false << IDENTITY;
    QTest::newRow("empty") << "" << NOT_VIEWPOINT << zero << false << IDENTITY;
    QTest::newRow("trailing whitespace") << "/1,2,3\n" << VALID << p123 << false << IDENTITY;
    QTest::newRow("NaN is not a number here") << "/nan,0,0" << NOT_VIEWPOINT << zero << false << IDENTITY;
    QTest::newRow("x beyond float") << "/1e39,0,0" << REFUSED << zero << false << IDENTITY;
    QTest::newRow("z beyond float, negative") << "/0,0,-3.5e38" << REFUSED << zero << false << IDENTITY;
    QTest::newRow("beyond double") << "/0,1e400,0/0,0,0,1" << REFUSED << zero << false << IDENTITY;
    QTest::newRow("largest float") << "/3.4e38,0,0" << VALID << glm::vec3(3.4e38f, 0, 0) << false << IDENTITY;
    QTest::newRow("orientation beyond double") << "/1,2,3/0,0,1e400,1" << VALID << p123 << false << IDENTITY;
    QTest::newRow("large finite orientation") << "/1,2,3/0,0,0,1e300" << VALID << p123 << true << IDENTITY;
}

void ViewpointTests::parse() {
    QFETCH(QString, text);
    QFETCH(int, result);
    QFETCH(glm::vec3, position);
    QFETCH(bool, hasOrientation);
    QFETCH(glm::quat, orientation);

    if (result == REFUSED) {
        QTest::ignoreMessage(QtDebugMsg,
                             "Could not jump to position from lookup string because it has an invalid value.");
    } else if (text.contains("1e400,1")) {
        QTest::ignoreMessage(QtDebugMsg,
                             "Orientation parsed from lookup string is invalid. Won't use for location change.");
    }
    const Viewpoint viewpoint = Viewpoint::parse(text);
    QCOMPARE(int(viewpoint.result), result);
    QVERIFY(near(viewpoint.position, position));
    QCOMPARE(viewpoint.hasOrientation, hasOrientation);
    QVERIFY(near(viewpoint.orientation, orientation));
    QVERIFY(std::isfinite(glm::length(viewpoint.orientation)));
}

void ViewpointTests::writtenPathsReadBack_data() {
    QTest::addColumn<glm::vec3>("position");
    QTest::addColumn<glm::quat>("orientation");
    QTest::addColumn<QString>("path");
    QTest::newRow("identity") << glm::vec3(1.5f, 0, -2) << IDENTITY << "/1.5,0,-2/0,0,0,1";
    QTest::newRow("six digits") << glm::vec3(1234.5678f, -0.000123456f, 1e7f) << IDENTITY
                                << "/1234.57,-0.000123456,1e+07/0,0,0,1";
    QTest::newRow("turned") << glm::vec3(0) << glm::quat(0.70710678f, 0, 0.70710678f, 0)
                            << "/0,0,0/0,0.707107,0,0.707107";
}

void ViewpointTests::writtenPathsReadBack() {
    QFETCH(glm::vec3, position);
    QFETCH(glm::quat, orientation);
    QFETCH(QString, path);
    QCOMPARE(viewpointPath(position, orientation), path);
    QCOMPARE(viewpointPath(position), path.section('/', 0, 1));

    const Viewpoint back = Viewpoint::parse(path);
    QCOMPARE(int(back.result), VALID);
    QVERIFY(glm::all(glm::lessThan(glm::abs(back.position - position), glm::abs(position) * 1e-5f + 1e-6f)));
    QVERIFY(back.hasOrientation);
    QVERIFY(near(back.orientation, orientation));
}

void ViewpointTests::facingPath() {
    // Facing -z from the origin: the point lies at z = -2 and looks back along +z.
    const Viewpoint facing = Viewpoint::parse(facingViewpointPath(glm::vec3(0), IDENTITY));
    QVERIFY(near(facing.position, glm::vec3(0, 0, -2)));
    QVERIFY(near(facing.orientation * glm::vec3(0, 0, -1), glm::vec3(0, 0, 1)));

    // Turned a quarter to the left (facing -x) from (1, 0, 0).
    const glm::quat left = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0));
    const Viewpoint turned = Viewpoint::parse(facingViewpointPath(glm::vec3(1, 0, 0), left));
    QVERIFY(near(turned.position, glm::vec3(-1, 0, 0)));
    QVERIFY(near(turned.orientation * glm::vec3(0, 0, -1), glm::vec3(1, 0, 0)));
}

void ViewpointTests::placeNames_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("valid");
    QTest::newRow("my-place") << "my-place" << true;
    QTest::newRow("one letter") << "a" << true;
    QTest::newRow("digits and underscore") << "7_seas2" << true;
    QTest::newRow("64 characters") << QString(64, 'a') << true;
    QTest::newRow("65 characters") << QString(65, 'a') << false;
    QTest::newRow("localhost") << "localhost" << false;
    QTest::newRow("LocalHost") << "LocalHost" << false;
    QTest::newRow("double dash") << "my--place" << false;
    QTest::newRow("dash underscore") << "my-_place" << false;
    QTest::newRow("ends in dash") << "my-" << false;
    QTest::newRow("starts with underscore") << "_place" << false;
    QTest::newRow("dotted") << "my.place" << false;
    QTest::newRow("address") << "127.0.0.1" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("trailing newline") << "place\n" << false;
}

void ViewpointTests::placeNames() {
    QFETCH(QString, host);
    QFETCH(bool, valid);
    QCOMPARE(isValidPlaceName(host), valid);
}

ZORB_TEST_MAIN(ViewpointTests)
#include "ViewpointTests.moc"
