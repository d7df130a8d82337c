#include <cmath>
#include <limits>

#include "AABox.h"
#include "Extents.h"
#include "GLMHelpers.h"
#include "RegisteredMetaTypes.h"
#include "TestHome.h"
#include "Transform.h"

namespace {
bool closeTo(const glm::vec3& a, const glm::vec3& b) {
    return glm::all(glm::lessThanEqual(glm::abs(a - b), glm::vec3(1.0e-5f)));
}
} // namespace

class ExtentsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstPointIsBothCorners() {
        Extents extents;
        extents.addPoint({1, 2, 3});
        QCOMPARE(extents.minimum, glm::vec3(1, 2, 3));
        QCOMPARE(extents.maximum, glm::vec3(1, 2, 3));
        extents.addPoint({-1, 5, 3});
        QCOMPARE(extents.minimum, glm::vec3(-1, 2, 3));
        QCOMPARE(extents.maximum, glm::vec3(1, 5, 3));
        extents.reset();
        QCOMPARE(extents, Extents());
        QCOMPARE(extents.minimum, glm::vec3(3.4028235e38f));
        extents.addPoint({4, 4, 4});
        QCOMPARE(extents.minimum, glm::vec3(4.0f));
    }

    void nanLeavesAxisUnchanged() {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        Extents extents({0, 0, 0}, {1, 1, 1});
        extents.addPoint({nan, 5, -5});
        QCOMPARE(extents.minimum, glm::vec3(0, 0, -5));
        QCOMPARE(extents.maximum, glm::vec3(1, 5, 1));
        extents.addBox(AABox(glm::vec3(nan, 0, 0), glm::vec3(1, 1, 9)));
        QCOMPARE(extents.minimum, glm::vec3(0, 0, -5));
        QCOMPARE(extents.maximum, glm::vec3(1, 5, 9));
        QVERIFY(!extents.containsPoint({nan, 0, 0}));
    }

    void containsBoundary_data() {
        QTest::addColumn<glm::vec3>("point");
        QTest::addColumn<bool>("inside");
        QTest::newRow("on a face") << glm::vec3(1, 0.5f, 0.5f) << true;
        QTest::newRow("corner") << glm::vec3(0, 0, 0) << true;
        QTest::newRow("inside") << glm::vec3(0.5f) << true;
        QTest::newRow("just outside") << glm::vec3(1.0001f, 0.5f, 0.5f) << false;
    }
    void containsBoundary() {
        QFETCH(glm::vec3, point);
        QFETCH(bool, inside);
        QCOMPARE(Extents({0, 0, 0}, {1, 1, 1}).containsPoint(point), inside);
    }

    void boxes() {
        Extents extents;
        extents.addBox(AABox(glm::vec3(-1, 0, 2), glm::vec3(2, 3, 1)));
        QCOMPARE(extents.minimum, glm::vec3(-1, 0, 2));
        QCOMPARE(extents.maximum, glm::vec3(1, 3, 3));
    }

    void rotateQuarterTurn() {
        Extents extents({-1, 0, -2}, {1, 1, 2});
        extents.rotate(glm::angleAxis(PI_OVER_TWO, glm::vec3(0, 1, 0)));
        QVERIFY(closeTo(extents.minimum, glm::vec3(-2, 0, -1)));
        QVERIFY(closeTo(extents.maximum, glm::vec3(2, 1, 1)));
    }

    void transformWithMirror() {
        Transform transform;
        transform.setScale(glm::vec3(-2, 1, 1));
        transform.setRotation(glm::angleAxis(PI, glm::vec3(0, 0, 1)));
        transform.setTranslation({10, 0, 0});
        Extents extents({1, 1, 1}, {2, 3, 4});
        extents.applyTransform(transform);
        // Scaling x by -2 swaps its order; the rotation rebuilds both corners from all eight.
        QVERIFY(closeTo(extents.minimum, glm::vec3(12, -3, 1)));
        QVERIFY(closeTo(extents.maximum, glm::vec3(14, -1, 4)));

        Extents flagsIgnored({0, 0, 0}, {1, 1, 1});
        Transform identityByFlags;
        flagsIgnored.applyTransform(identityByFlags);
        QCOMPARE(flagsIgnored, Extents({0, 0, 0}, {1, 1, 1}));
    }
};

ZORB_TEST_MAIN(ExtentsTests)
#include "ExtentsTests.moc"
