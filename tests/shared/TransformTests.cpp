#include <cmath>
#include <limits>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <glm/gtc/matrix_transform.hpp>

#include "GLMHelpers.h"
#include "RegisteredMetaTypes.h"
#include "TestHome.h"
#include "Transform.h"

namespace {
const char* const ZERO_SCALE_WARNING = "Scale is equal to 0";

bool matricesClose(const glm::mat4& a, const glm::mat4& b, float tolerance = 1.0e-4f) {
    for (int c = 0; c < 4; ++c) {
        if (glm::any(glm::greaterThan(glm::abs(a[c] - b[c]), glm::vec4(tolerance)))) {
            return false;
        }
    }
    return true;
}

bool componentsClose(const Transform& a, const Transform& b, float tolerance = 1.0e-6f) {
    const glm::quat dq = a.getRotation() - b.getRotation();
    return glm::length(glm::vec4(dq.x, dq.y, dq.z, dq.w)) <= tolerance &&
           glm::length(a.getScale() - b.getScale()) <= tolerance * glm::length(b.getScale()) &&
           glm::length(a.getTranslation() - b.getTranslation()) <= tolerance * (1.0f + glm::length(b.getTranslation()));
}

glm::quat turn(float angle, const glm::vec3& axis) {
    return glm::angleAxis(angle, glm::normalize(axis));
}

Transform sample(int kind) {
    Transform t;
    switch (kind) {
    case 0:
        t.setTranslation({1, -2, 3});
        break;
    case 1:
        t.setRotation(turn(0.7f, {1, 2, 3}));
        t.setTranslation({4, 5, -6});
        break;
    case 2:
        t.setRotation(turn(-1.2f, {0, 1, 1}));
        t.setUniformScale(2.5f);
        t.setTranslation({0.5f, 0, 1});
        break;
    default:
        t.setRotation(turn(2.0f, {-1, 0.5f, 2}));
        t.setScale(glm::vec3(2.0f, 0.5f, 3.0f));
        t.setTranslation({-1, 2, 0.25f});
        break;
    }
    return t;
}
} // namespace

class TransformTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void defaultIsIdentity() {
        Transform t;
        QVERIFY(t.isIdentity());
        QCOMPARE(t.getFlags(), Transform::Flags(Transform::FLAG_CACHE_INVALID));
        QCOMPARE(t.getMatrix(), glm::mat4(1.0f));
        QVERIFY(!t.hasNaN());
    }

    void settersKeepFlags() {
        Transform t;
        t.setTranslation({1, 0, 0});
        QVERIFY(t.isTranslating());
        t.setTranslation({0, 0, 0});
        QVERIFY(!t.isTranslating() && t.isIdentity());
        t.setRotation(glm::quat(0.0f, 0.0f, 0.0f, 2.0f));
        QVERIFY(t.isRotating());
        QCOMPARE(t.getRotation(), glm::quat(0.0f, 0.0f, 0.0f, 2.0f)); // never normalised
        t.setRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        QVERIFY(!t.isRotating());

        t.setScale(glm::vec3(1, 2, 3));
        QVERIFY(t.isScaling() && t.isNonUniform());
        t.setUniformScale(1.0f);
        QVERIFY(!t.isScaling() && !t.isNonUniform() && t.isIdentity());
        QCOMPARE(t.getScale(), glm::vec3(1.0f));

        t.setScale(glm::vec3(3.0f));
        QVERIFY(t.isScaling() && !t.isNonUniform());
        QCOMPARE(t.getScale(), glm::vec3(3.0f));
        for (float bad : {0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
            t.setUniformScale(bad);
            QCOMPARE(t.getScale(), glm::vec3(3.0f));
        }
    }

    void zeroScaleRefused() {
        Transform t = sample(2);
        Transform before = t;
        QTest::ignoreMessage(QtWarningMsg, ZERO_SCALE_WARNING);
        t.setScale(glm::vec3(2, 0, 1));
        QCOMPARE(t, before);
        QTest::ignoreMessage(QtWarningMsg, ZERO_SCALE_WARNING);
        t.postScale(glm::vec3(0, 1, 1));
        QCOMPARE(t, before);
        t.postScale(0.0f);
        QCOMPARE(t, before);
    }

    void postScaleOfOneSetsFlag() {
        Transform t;
        t.postScale(glm::vec3(1.0f));
        QVERIFY(t.isScaling() && !t.isIdentity());
        QCOMPARE(t.getScale(), glm::vec3(1.0f));

        Transform u;
        u.postScale(1.0f);
        QVERIFY(u.isIdentity());
        u.postScale(2.0f);
        QVERIFY(u.isScaling() && !u.isNonUniform());
        u.postScale(glm::vec3(1, 2, 1));
        QCOMPARE(u.getScale(), glm::vec3(2, 4, 2));
        QVERIFY(u.isNonUniform());
        u.postScale(0.5f);
        QCOMPARE(u.getScale(), glm::vec3(1, 2, 1));
    }

    void postTranslateRotatesAndScales() {
        Transform t;
        t.setUniformScale(2.0f);
        t.setRotation(turn(PI_OVER_TWO, {0, 1, 0}));
        t.postTranslate({1, 0, 0});
        glm::vec3 translation = t.getTranslation();
        QVERIFY(glm::length(translation - glm::vec3(0, 0, -2)) < 1.0e-6f);
        Transform before = t;
        t.postTranslate(glm::vec3(0.0f));
        QCOMPARE(t, before);
    }

    // Each post-operation must equal the matrix product of the two steps.
    void postOperationsMatchMatrices_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("translation") << 0;
        QTest::newRow("rotation") << 1;
        QTest::newRow("uniform scale") << 2;
        QTest::newRow("non-uniform scale") << 3;
    }
    void postOperationsMatchMatrices() {
        QFETCH(int, kind);
        Transform t = sample(kind);
        // A stretch followed by a general rotation is a shear, which no rotation and axis scale can hold;
        // a quarter turn keeps the product exact.
        glm::quat q = t.isNonUniform() ? turn(PI_OVER_TWO, {0, 1, 0}) : turn(0.9f, {2, -1, 0.5f});
        glm::mat4 expected = t.getMatrix() * glm::mat4_cast(q);
        t.postRotate(q);
        QVERIFY(matricesClose(t.getMatrix(), expected));
        QVERIFY(t.isRotating());

        expected = t.getMatrix() * glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
        t.postTranslate({1, 2, 3});
        QVERIFY(matricesClose(t.getMatrix(), expected));
    }

    void nonUniformScaleThenRotationIsReSplit() {
        Transform t;
        t.setScale(glm::vec3(2.0f, 1.0f, 1.0f));
        glm::quat q = turn(PI_OVER_TWO, {0, 0, 1});
        t.postRotate(q);
        // A quarter turn after scaling x moves the stretch onto y.
        QVERIFY(glm::length(t.getScale() - glm::vec3(1, 2, 1)) < 1.0e-4f);
        QVERIFY(matricesClose(t.getMatrix(), glm::scale(glm::mat4(1.0f), glm::vec3(2, 1, 1)) * glm::mat4_cast(q)));
    }

    void matrixAndPoints() {
        Transform t = sample(2);
        glm::mat4 expected = glm::translate(glm::mat4(1.0f), t.getTranslation()) * glm::mat4_cast(t.getRotation()) *
                             glm::scale(glm::mat4(1.0f), t.getScale());
        QVERIFY(matricesClose(t.getMatrix(), expected, 1.0e-5f));
        glm::vec3 p(1, 2, 3);
        QVERIFY(glm::length(t.transformPoint(p) - glm::vec3(expected * glm::vec4(p, 1))) < 1.0e-5f);
        QVERIFY(glm::length(t.transformDirection(p) - glm::vec3(expected * glm::vec4(p, 0))) < 1.0e-5f);

        // Without the rotation bit the matrix is the diagonal scale, whatever the scaling bit says.
        Transform s;
        s.postScale(glm::vec3(1.0f));
        s.setTranslation({7, 8, 9});
        QCOMPARE(s.getMatrix(), glm::translate(glm::mat4(1.0f), glm::vec3(7, 8, 9)));
    }

    void setFromMatrix_data() {
        QTest::addColumn<glm::vec4>("lastRow");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("affine") << glm::vec4(0, 0, 0, 1) << true;
        QTest::newRow("within tolerance") << glm::vec4(0.00005f, 0, 0, 1) << true;
        QTest::newRow("projective") << glm::vec4(0, 0, 0.5f, 1) << false;
        QTest::newRow("w off") << glm::vec4(0, 0, 0, 1.5f) << false;
        QTest::newRow("NaN") << glm::vec4(std::nanf(""), 0, 0, 1) << false;
    }
    void setFromMatrix() {
        QFETCH(glm::vec4, lastRow);
        QFETCH(bool, accepted);
        Transform source = sample(3);
        glm::mat4 m = source.getMatrix();
        for (int c = 0; c < 4; ++c) {
            m[c][3] = lastRow[c];
        }
        Transform t;
        t.setFromMatrix(m);
        QCOMPARE(!t.isIdentity(), accepted);
        if (accepted) {
            QVERIFY(matricesClose(t.getMatrix(), source.getMatrix()));
            QVERIFY(t.isNonUniform() && t.isTranslating() && t.isRotating());
        }
    }

    void setFromMatrixUniform() {
        Transform t;
        t.setFromMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));
        QVERIFY(t.isTranslating() && !t.isScaling() && !t.isNonUniform());
        QVERIFY(t.hasNaN() == false);
    }

    void inverseAndComposition_data() {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        for (int l = 0; l < 4; ++l) {
            for (int r = 0; r < 4; ++r) {
                QTest::addRow("%d*%d", l, r) << l << r;
            }
        }
    }
    void inverseAndComposition() {
        QFETCH(int, left);
        QFETCH(int, right);
        Transform a = sample(left), b = sample(right);
        Transform product;
        Transform::mult(product, a, b);
        if (!(a.isNonUniform() && b.isRotating())) {
            QVERIFY(matricesClose(product.getMatrix(), a.getMatrix() * b.getMatrix()));
        }
        // Composition is the post-operations of right applied to a copy of left, flags included.
        Transform stepwise = a;
        stepwise.postTranslate(b.getTranslation()).postRotate(b.getRotation());
        if (b.isScaling()) {
            stepwise.postScale(b.getScale());
        }
        QCOMPARE(product.getFlags(), stepwise.getFlags());
        QVERIFY(componentsClose(product, stepwise));
        Transform stepwiseInverse;
        if (a.isScaling()) {
            stepwiseInverse.setScale(1.0f / a.getScale());
        }
        stepwiseInverse.postRotate(glm::conjugate(a.getRotation())).postTranslate(-a.getTranslation());
        QCOMPARE(a.inverse().getFlags(), stepwiseInverse.getFlags());
        QVERIFY(componentsClose(a.inverse(), stepwiseInverse));

        if (!a.isNonUniform()) {
            QVERIFY(matricesClose(a.inverse().getMatrix(), glm::inverse(a.getMatrix())));
            Transform local;
            Transform::leftInverseMult(local, a, b);
            QVERIFY(matricesClose(local.getMatrix(), glm::inverse(a.getMatrix()) * b.getMatrix()));
            QVERIFY(matricesClose(a.toLocalFrame(b).getMatrix(), local.getMatrix()));
        }

        // The result may alias either operand.
        Transform aliasLeft = a;
        Transform::mult(aliasLeft, aliasLeft, b);
        QCOMPARE(aliasLeft, product);
        Transform aliasRight = b;
        Transform::mult(aliasRight, a, aliasRight);
        QCOMPARE(aliasRight, product);
    }

    void inverseOfNonUniformScale() {
        Transform t;
        t.setScale(glm::vec3(2, 4, 8));
        t.setTranslation({1, 1, 1});
        QVERIFY(matricesClose(t.inverse().getMatrix(), glm::inverse(t.getMatrix())));
        QCOMPARE(t.inverse().getScale(), glm::vec3(0.5f, 0.25f, 0.125f));
    }

    void identityShortcuts() {
        Transform a = sample(3), identity;
        Transform result;
        Transform::mult(result, a, identity);
        QCOMPARE(result, a);
        QVERIFY(result.getFlags() & Transform::FLAG_CACHE_INVALID);
        Transform::mult(result, identity, a);
        QCOMPARE(result, a);
        QCOMPARE(identity.toLocalFrame(a), a);
        QVERIFY(a.toLocalFrame(a).isIdentity());
        QCOMPARE(identity.inverse(), identity);
    }

    void equalityAndNaN() {
        Transform a = sample(1), b = sample(1);
        QCOMPARE(a, b);
        b.postScale(glm::vec3(1.0f)); // flags differ, values don't
        QCOMPARE(a, b);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        Transform c;
        c.setTranslation({nan, 0, 0});
        QVERIFY(c.hasNaN());
        QVERIFY(c != c);
        Transform d;
        d.setRotation(glm::quat(nan, 0, 0, 0));
        QVERIFY(d.hasNaN());
    }

    void toJson_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("identity") << 0 << QByteArray("{}");
        QTest::newRow("uniform scale") << 1 << QByteArray(R"({"scale":[2,2,2]})");
        QTest::newRow("flag without value") << 2 << QByteArray("{}");
        QTest::newRow("all") << 3 << QByteArray(R"({"rotation":[0,1,0,0],"scale":[1,2,3],"translation":[4,5,6]})");
    }
    void toJson() {
        QFETCH(int, which);
        QFETCH(QByteArray, json);
        Transform t;
        if (which == 1) {
            t.setUniformScale(2.0f);
        } else if (which == 2) {
            t.postScale(glm::vec3(1.0f));
        } else if (which == 3) {
            t.setRotation(glm::quat(0.0f, 0.0f, 1.0f, 0.0f));
            t.setScale(glm::vec3(1, 2, 3));
            t.setTranslation({4, 5, 6});
        }
        QCOMPARE(QJsonDocument(Transform::toJson(t)).toJson(QJsonDocument::Compact), json);
    }

    void fromJson() {
        auto parse = [](const char* text) {
            return Transform::fromJson(QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0));
        };
        Transform t = parse(R"({"scale": 2})");
        QCOMPARE(t.getScale(), glm::vec3(2.0f));
        QVERIFY(t.isScaling() && !t.isNonUniform());

        QTest::ignoreMessage(QtWarningMsg, ZERO_SCALE_WARNING);
        t = parse(R"({"scale": [0, 1, 1]})");
        QVERIFY(t.isIdentity());
        QCOMPARE(t.getScale(), glm::vec3(1.0f));

        QVERIFY(parse("[1, 2, 3]").isIdentity());
        QVERIFY(parse(R"({"scale": 1})").isIdentity());

        t = parse(R"({"rotation": [0, 0, 0, 2], "translation": [1, 2], "scale": [1, 2, 3]})");
        QCOMPARE(t.getRotation(), glm::quat(2.0f, 0.0f, 0.0f, 0.0f));
        QCOMPARE(t.getTranslation(), glm::vec3(1, 2, 0));
        QVERIFY(t.isNonUniform() && t.isRotating() && t.isTranslating());

        Transform original = sample(3);
        QCOMPARE(Transform::fromJson(Transform::toJson(original)), original);
    }
};

ZORB_TEST_MAIN(TransformTests)
#include "TransformTests.moc"
