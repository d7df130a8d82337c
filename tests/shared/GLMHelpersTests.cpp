#include <cmath>

#include <QtCore/QByteArray>

#include <glm/gtc/matrix_transform.hpp>

#include "GLMHelpers.h"
#include "RegisteredMetaTypes.h"
#include "SharedUtil.h"
#include "TestHome.h"

namespace {
bool closeTo(const glm::vec3& a, const glm::vec3& b, float tolerance = 1.0e-5f) {
    return glm::all(glm::lessThanEqual(glm::abs(a - b), glm::vec3(tolerance)));
}
bool closeTo(const glm::quat& a, const glm::quat& b, float tolerance = 1.0e-5f) {
    return glm::all(
        glm::lessThanEqual(glm::abs(glm::vec4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w)), glm::vec4(tolerance)));
}
bool sameRotation(const glm::quat& a, const glm::quat& b, float tolerance = 1.0e-4f) {
    return std::fabs(std::fabs(glm::dot(a, b)) - 1.0f) < tolerance;
}
uint16_t le16(const unsigned char* bytes) {
    return uint16_t(bytes[0] | (bytes[1] << 8));
}
} // namespace

class GLMHelpersTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void angleBytes_data() {
        QTest::addColumn<float>("degrees");
        QTest::addColumn<int>("stored");
        QTest::newRow("-180") << -180.0f << 0;
        QTest::newRow("180") << 180.0f << 65535;
        QTest::newRow("0") << 0.0f << 32767;
    }
    void angleBytes() {
        QFETCH(float, degrees);
        QFETCH(int, stored);
        unsigned char bytes[2];
        QCOMPARE(packAngleToTwoBytes(bytes, degrees), 2);
        QCOMPARE(int(le16(bytes)), stored);
        float read;
        QCOMPARE(unpackAngleFromTwoBytes(bytes, read), 2);
        QVERIFY(std::fabs(read - degrees) < 0.006f);
    }

    void angleNotQuiteZero() {
        const unsigned char bytes[2] = {0xff, 0x7f};
        float read;
        unpackAngleFromTwoBytes(bytes, read);
        QVERIFY(std::fabs(read + 0.0027f) < 0.0001f);
    }

    void fixedPoint_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("radix");
        QTest::addColumn<int>("stored");
        QTest::newRow("saturates high") << 1000.0f << 8 << 32767;
        QTest::newRow("saturates low") << -1000.0f << 8 << -32768;
        QTest::newRow("truncates towards zero") << -0.004f << 8 << -1;
        QTest::newRow("exact") << 1.5f << 4 << 24;
        QTest::newRow("radix wraps modulo 32") << 1.0f << 33 << 2;
        QTest::newRow("NaN") << std::nanf("") << 8 << 0;
    }
    void fixedPoint() {
        QFETCH(float, value);
        QFETCH(int, radix);
        QFETCH(int, stored);
        unsigned char bytes[2];
        QCOMPARE(packFixedPointFloat(bytes, value, radix), 2);
        QCOMPARE(int(int16_t(le16(bytes))), stored);
    }

    void fixedPointUnpack() {
        const unsigned char bytes[6] = {0xff, 0x7f, 0x00, 0x80, 0x80, 0x00};
        float value;
        QCOMPARE(unpackFixedPointFloat(bytes, value, 8), 2);
        QCOMPARE(value, 127.99609375f);
        glm::vec3 vector;
        QCOMPARE(unpackFixedPointVec3(bytes, vector, 8), 6);
        QCOMPARE(vector, glm::vec3(127.99609375f, -128.0f, 0.5f));

        unsigned char packed[6];
        QCOMPARE(packFixedPointVec3(packed, glm::vec3(127.99609375f, -128.0f, 0.5f), 8), 6);
        QCOMPARE(QByteArray((const char*)packed, 6), QByteArray((const char*)bytes, 6));
    }

    void truncatedFormsRefused() {
        const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        float value = 42.0f;
        glm::vec3 vector(42.0f);
        glm::quat quaternion(0.0f, 1.0f, 0.0f, 0.0f);
        QCOMPARE(unpackAngleFromTwoBytes(bytes, 1, value), 0);
        QCOMPARE(unpackFixedPointFloat(bytes, 1, value, 8), 0);
        QCOMPARE(value, 42.0f);
        QCOMPARE(unpackFixedPointVec3(bytes, 5, vector, 8), 0);
        QCOMPARE(vector, glm::vec3(42.0f));
        QCOMPARE(unpackQuatFromEightBytes(bytes, 7, quaternion), 0);
        QCOMPARE(unpackQuatFromSixBytes(bytes, 5, quaternion), 0);
        QCOMPARE(unpackQuatFromSixBytes(nullptr, 6, quaternion), 0);
        QCOMPARE(quaternion, glm::quat(0.0f, 1.0f, 0.0f, 0.0f));

        QCOMPARE(unpackAngleFromTwoBytes(bytes, 2, value), 2);
        QCOMPARE(unpackFixedPointVec3(bytes, 6, vector, 8), 6);
        QCOMPARE(unpackQuatFromEightBytes(bytes, 8, quaternion), 8);
    }

    void eightByteQuaternion() {
        unsigned char bytes[8];
        QCOMPARE(packQuatToBytes(bytes, glm::quat(0.0f, 0.0f, 0.0f, 0.0f)), 8);
        QCOMPARE(int(le16(bytes)), 32767);
        QCOMPARE(int(le16(bytes + 2)), 32767);
        QCOMPARE(int(le16(bytes + 4)), 32767);
        QCOMPARE(int(le16(bytes + 6)), 65535);

        glm::quat rotation = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1.0f, -2.0f, 0.5f)));
        packQuatToBytes(bytes, rotation * 3.0f);
        glm::quat read;
        QCOMPARE(unpackQuatFromEightBytes(bytes, read), 8);
        QVERIFY(closeTo(read, rotation, 1.0e-4f));
    }

    // Exact bytes: normalising by division instead of by the reciprocal changes one byte in these.
    void eightByteForms_data() {
        QTest::addColumn<glm::quat>("quaternion");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zero gives the identity")
            << glm::quat(0.0f, 0.0f, 0.0f, 0.0f) << QByteArray::fromHex("ff7fff7fff7fffff");
        QTest::newRow("NaN gives the identity")
            << glm::quat(std::nanf(""), 0.0f, 0.0f, 0.0f) << QByteArray::fromHex("ff7fff7fff7fffff");
        QTest::newRow("not unit length 1") << glm::quat(0.208131418f, 0.298172861f, -0.930144131f, 0.0510495231f)
                                           << QByteArray::fromHex("29a6f0088886a39a");
        QTest::newRow("not unit length 2") << glm::quat(-0.633770347f, -0.455813944f, 0.4421314f, 0.292181492f)
                                           << QByteArray::fromHex("2a42f9bba2a7052a");
    }
    void eightByteForms() {
        QFETCH(glm::quat, quaternion);
        QFETCH(QByteArray, bytes);
        unsigned char packed[8];
        QCOMPARE(packQuatToBytes(packed, quaternion), 8);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(packed), 8).toHex(), bytes.toHex());
    }

    void sixByteIdentity() {
        unsigned char bytes[6];
        QCOMPARE(packQuatToSixBytes(bytes, glm::quat(1.0f, 0.0f, 0.0f, 0.0f)), 6);
        QCOMPARE(bytes[0] & 0x80, 0x80);
        QCOMPARE(bytes[2] & 0x80, 0x80);
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(((bytes[2 * k] & 0x7f) << 8) | bytes[2 * k + 1], 16383);
        }
        glm::quat read;
        QCOMPARE(unpackQuatFromSixBytes(bytes, read), 6);
        QVERIFY(std::fabs(read.x + 2.0e-5f) < 1.0e-5f);
        QVERIFY(std::fabs(read.w + 1.0f) < 1.0e-6f);
        QVERIFY(sameRotation(read, glm::quat(1.0f, 0.0f, 0.0f, 0.0f)));
    }

    void sixByteTieDropsLowestIndex() {
        unsigned char bytes[6];
        packQuatToSixBytes(bytes, glm::quat(0.5f, 0.5f, 0.5f, 0.5f));
        QCOMPARE(bytes[0] & 0x80, 0);
        QCOMPARE(bytes[2] & 0x80, 0);
        glm::quat read;
        unpackQuatFromSixBytes(bytes, read);
        QVERIFY(closeTo(read, glm::quat(-0.5f, -0.5f, -0.5f, -0.5f), 1.0e-4f));
    }

    void sixByteRoundTrip() {
        for (int i = 0; i < 200; ++i) {
            glm::vec3 axis(std::sin(i * 1.3f), std::cos(i * 0.7f), std::sin(i * 2.1f + 1.0f));
            glm::quat rotation = glm::angleAxis(i * 0.1f, glm::normalize(axis));
            unsigned char bytes[6];
            packQuatToSixBytes(bytes, rotation);
            glm::quat read;
            QCOMPARE(unpackQuatFromSixBytes(bytes, 6, read), 6);
            QVERIFY2(sameRotation(read, rotation), qPrintable(QString::number(i)));
        }
    }

    void malformedSixBytesNeverNaN() {
        // All three stored components at their largest: no unit quaternion has them.
        const unsigned char bytes[6] = {0x7f, 0xff, 0x7f, 0xff, 0x7f, 0xff};
        glm::quat read(1.0f, 0.0f, 0.0f, 0.0f);
        QCOMPARE(unpackQuatFromSixBytes(bytes, 6, read), 0);
        QCOMPARE(read, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        QCOMPARE(unpackQuatFromSixBytes(bytes, read), 6);
        QVERIFY(!std::isnan(read.x) && !std::isnan(read.w));
    }

    void rotationBetweenOpposites_data() {
        QTest::addColumn<glm::vec3>("from");
        QTest::addColumn<glm::vec3>("axis");
        QTest::newRow("x") << glm::vec3(1, 0, 0) << glm::vec3(0, 1, 0);
        QTest::newRow("z falls back") << glm::vec3(0, 0, 1) << glm::vec3(0, -1, 0);
    }
    void rotationBetweenOpposites() {
        QFETCH(glm::vec3, from);
        QFETCH(glm::vec3, axis);
        glm::quat q = rotationBetweenVectors(from, -from);
        QVERIFY(closeTo(glm::vec3(q.x, q.y, q.z), axis));
        QVERIFY(std::fabs(q.w) < 1.0e-6f);
        QVERIFY(closeTo(q * from, -from));
    }

    void rotationBetweenVectors_general() {
        QCOMPARE(rotationBetweenVectors({0, 2, 0}, {0, 3, 0}), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        glm::vec3 a = glm::normalize(glm::vec3(1, 2, 3)), b = glm::normalize(glm::vec3(-2, 0.5f, 1));
        QVERIFY(closeTo(rotationBetweenVectors(a * 4.0f, b) * a, b));
    }

    void angleBetweenZeroWarns() {
        QTest::ignoreMessage(QtWarningMsg, "DANGER: don't supply zero-length vec3's as arguments");
        QVERIFY(std::isnan(angleBetween({1, 0, 0}, {0, 0, 0})));
        QVERIFY(std::fabs(angleBetween({1, 0, 0}, {0, 5, 0}) - PI_OVER_TWO) < 1.0e-6f);
        QCOMPARE(angleBetween({1, 0, 0}, {1, 0, 0}), 0.0f);
    }

    void eulerAngles() {
        glm::vec3 angles = safeEulerAngles(glm::angleAxis(PI_OVER_TWO, glm::vec3(0, 1, 0)));
        QVERIFY(closeTo(angles, glm::vec3(0, PI_OVER_TWO, 0), 1.0e-3f));
        glm::quat q = glm::quat(glm::vec3(0.3f, -0.4f, 1.2f));
        angles = safeEulerAngles(q);
        QVERIFY(closeTo(angles, glm::vec3(0.3f, -0.4f, 1.2f), 1.0e-4f));
        // Beyond a quarter turn in z the equivalent triple comes back, and it is the same rotation.
        q = glm::quat(glm::vec3(0.2f, 0.3f, 2.5f));
        angles = safeEulerAngles(q);
        QVERIFY(std::fabs(angles.z) <= PI_OVER_TWO);
        QVERIFY(sameRotation(glm::quat(angles), q));
    }

    void slerpTakesShortestPath() {
        glm::quat a = glm::angleAxis(0.2f, glm::vec3(0, 1, 0));
        glm::quat b = -glm::angleAxis(0.6f, glm::vec3(0, 1, 0));
        glm::quat mid = slerpShortestPath(a, b, 0.5f);
        QVERIFY(sameRotation(mid, glm::angleAxis(0.4f, glm::vec3(0, 1, 0))));
        QVERIFY(closeTo(slerpShortestPath(a, a, 0.3f), a));
        QCOMPARE(slerpShortestPath(glm::quat(0, 0, 0, 0), glm::quat(0, 0, 0, 0), 0.5f), glm::quat(1, 0, 0, 0));
    }

    void angularVelocityStep() {
        glm::vec3 w(0.0f, 2.0f, 0.0f);
        QVERIFY(closeTo(rotationStepFromAngularVelocity(w, 0.1f), glm::angleAxis(0.2f, glm::vec3(0, 1, 0))));
        QVERIFY(closeTo(rotationStepFromAngularVelocity(w, 0.0001f), glm::angleAxis(0.0002f, glm::vec3(0, 1, 0))));
        glm::quat capped = rotationStepFromAngularVelocity(glm::vec3(0, 100, 0), 1.0f);
        QVERIFY(std::fabs(capped.w - std::cos(PI / 8.0f)) < 1.0e-6f);
    }

    void extractScaleKeepsMirrorOnX_data() {
        QTest::addColumn<glm::vec3>("diagonal");
        QTest::addColumn<glm::vec3>("scale");
        QTest::newRow("x mirror") << glm::vec3(-1, 1, 1) << glm::vec3(-1, 1, 1);
        QTest::newRow("y mirror") << glm::vec3(1, -1, 1) << glm::vec3(-1, 1, 1);
        QTest::newRow("two mirrors") << glm::vec3(-2, -3, 4) << glm::vec3(2, 3, 4);
    }
    void extractScaleKeepsMirrorOnX() {
        QFETCH(glm::vec3, diagonal);
        QFETCH(glm::vec3, scale);
        QCOMPARE(extractScaleFromMatrix(glm::scale(glm::mat4(1.0f), diagonal)), scale);
    }

    void matrixRoundTrips() {
        glm::quat rotation = glm::angleAxis(1.1f, glm::normalize(glm::vec3(1, 2, -1)));
        glm::vec3 scale(2.0f, 0.5f, 3.0f), translation(4, -5, 6);
        glm::mat4 m = matrixFromScaleRotationTranslation(scale, rotation, translation);
        glm::mat4 expected = glm::translate(glm::mat4(1.0f), translation) * glm::mat4_cast(rotation) *
                             glm::scale(glm::mat4(1.0f), scale);
        for (int c = 0; c < 4; ++c) {
            QVERIFY(closeTo(glm::vec3(m[c]), glm::vec3(expected[c])));
        }
        QCOMPARE(extractTranslationFromMatrix(m), translation);
        QVERIFY(closeTo(extractScaleFromMatrix(m), scale));
        QVERIFY(std::fabs(extractUniformScale(m) - 5.5f / 3.0f) < 1.0e-5f);
        QVERIFY(sameRotation(extractRotationFromScaledMatrix(m), rotation));
        QVERIFY(sameRotation(extractRotationFromMatrix(matrixFromRotationAndTranslation(rotation, translation), true),
                             rotation));
        QVERIFY(sameRotation(extractRotationFromMatrix(m * glm::scale(glm::mat4(1.0f), 1.0f / scale)), rotation));
        QVERIFY(
            sameRotation(extractRotationFromMatrix(glm::scale(glm::mat4_cast(rotation), glm::vec3(3.0f))), rotation));

        setMatrixTranslation(m, glm::vec3(1, 2, 3));
        QCOMPARE(m[3], glm::vec4(1, 2, 3, 1));
        QVERIFY(closeTo(transformPointProjective(m, glm::vec3(0)), glm::vec3(1, 2, 3)));
        QVERIFY(closeTo(transformDirection(m, glm::vec3(1, 0, 0)), rotation * glm::vec3(2, 0, 0)));
        glm::mat4 projection = glm::perspective(1.0f, 1.0f, 0.1f, 10.0f);
        glm::vec4 clip = projection * glm::vec4(1, 1, -2, 1);
        QVERIFY(closeTo(transformPointProjective(projection, glm::vec3(1, 1, -2)), glm::vec3(clip) / clip.w));
    }

    void decomposition_data() {
        QTest::addColumn<glm::vec3>("scale");
        QTest::newRow("non-uniform") << glm::vec3(2.0f, 0.5f, 3.0f);
        QTest::newRow("uniform") << glm::vec3(1.5f);
        QTest::newRow("mirrored") << glm::vec3(-2.0f, 1.0f, 1.0f);
    }
    void decomposition() {
        QFETCH(glm::vec3, scale);
        glm::quat rotation = glm::angleAxis(0.8f, glm::normalize(glm::vec3(-1, 3, 2)));
        glm::mat3 m = glm::mat3_cast(rotation) * glm::mat3(glm::scale(glm::mat4(1.0f), scale));
        glm::quat r;
        glm::vec3 s;
        decomposeRotationAndScale(m, r, s);
        QVERIFY(closeTo(s, scale, 1.0e-4f));
        glm::mat3 rebuilt = glm::mat3_cast(r) * glm::mat3(glm::scale(glm::mat4(1.0f), s));
        for (int c = 0; c < 3; ++c) {
            QVERIFY(closeTo(rebuilt[c], m[c], 1.0e-4f));
        }
    }

    // The closed form must agree with the iterative split it replaces on the Transform's hot path.
    void scaledRotationClosedForm_data() {
        QTest::addColumn<glm::vec3>("scale");
        QTest::newRow("stretch") << glm::vec3(2.0f, 0.5f, 3.0f);
        QTest::newRow("strong stretch") << glm::vec3(100.0f, 0.01f, 1.0f);
        QTest::newRow("mirror") << glm::vec3(-2.0f, 1.0f, 1.5f);
        QTest::newRow("two mirrors") << glm::vec3(1.0f, -3.0f, -0.5f);
    }
    void scaledRotationClosedForm() {
        QFETCH(glm::vec3, scale);
        for (int i = 0; i < 20; ++i) {
            glm::quat rotation =
                glm::angleAxis(0.37f * i, glm::normalize(glm::vec3(std::sin(i * 1.7f), 1.0f, i - 9.5f)));
            glm::mat3 m = glm::mat3_cast(rotation);
            m[0] *= scale;
            m[1] *= scale;
            m[2] *= scale;
            glm::quat iterated, closed;
            glm::vec3 iteratedScale, closedScale;
            decomposeRotationAndScale(m, iterated, iteratedScale);
            decomposeScaledRotation(scale, rotation, closed, closedScale);
            QVERIFY2(closeTo(closedScale, iteratedScale, 1.0e-4f * glm::length(scale)), qPrintable(QString::number(i)));
            QVERIFY2(closeTo(closed, iterated, 1.0e-4f), qPrintable(QString::number(i)));
        }
        // A rotation that is not unit length takes the iterative path.
        glm::quat closed, iterated;
        glm::vec3 closedScale, iteratedScale;
        glm::quat doubled = glm::angleAxis(0.5f, glm::vec3(0, 1, 0)) * 2.0f;
        glm::mat3 m = glm::mat3_cast(doubled);
        m[0] *= scale;
        m[1] *= scale;
        m[2] *= scale;
        decomposeRotationAndScale(m, iterated, iteratedScale);
        decomposeScaledRotation(scale, doubled, closed, closedScale);
        QCOMPARE(closedScale, iteratedScale);
        QCOMPARE(closed, iterated);
    }

    // The split does not depend on the size of the scale, so tiny scales are checked against the
    // iteration on magnified ones (which the iteration itself cannot handle: its determinant underflows).
    void scaledRotationTinyMirror() {
        const glm::vec3 tiny(-1.0e-16f, 2.0e-16f, 1.0e-16f);
        const float magnify = 1.0e16f;
        for (int i = 0; i < 5; ++i) {
            glm::quat rotation = glm::angleAxis(0.5f + i, glm::normalize(glm::vec3(1.0f, i - 2.0f, 0.5f)));
            glm::mat3 m = glm::mat3_cast(rotation);
            for (int c = 0; c < 3; ++c) {
                m[c] *= tiny * magnify;
            }
            glm::quat iterated, closed;
            glm::vec3 iteratedScale, closedScale;
            decomposeRotationAndScale(m, iterated, iteratedScale);
            decomposeScaledRotation(tiny, rotation, closed, closedScale);
            QVERIFY2(closeTo(closedScale * magnify, iteratedScale, 1.0e-4f), qPrintable(QString::number(i)));
            QVERIFY2(closeTo(closed, iterated, 1.0e-4f), qPrintable(QString::number(i)));
        }
    }

    void orientationHelpers() {
        glm::quat yaw = glm::angleAxis(0.5f, glm::vec3(0, 1, 0));
        glm::quat tilted = yaw * glm::angleAxis(0.3f, glm::vec3(1, 0, 0));
        QVERIFY(sameRotation(yawOnlyOrientation(tilted), yaw));
        glm::mat4 m = matrixFromRotationAndTranslation(tilted, glm::vec3(1, 2, 3));
        glm::mat4 yawed = yawOnlyMatrix(m);
        QVERIFY(sameRotation(glm::quat_cast(glm::mat3(yawed)), yaw));
        QCOMPARE(yawed[3], glm::vec4(1, 2, 3, 1));

        glm::vec2 planar = planarZAxis(yaw);
        QVERIFY(std::fabs(planar.x - std::sin(0.5f)) < 1.0e-5f && std::fabs(planar.y - std::cos(0.5f)) < 1.0e-5f);
        QCOMPARE(planarZAxis(glm::mat4(glm::mat3(0.0f))), glm::vec2(1, 0));

        glm::quat look = lookAlongWithWorldUp(tilted);
        QVERIFY(closeTo(look * glm::vec3(0, 0, -1), tilted * glm::vec3(0, 0, -1)));
        QVERIFY(std::fabs((look * glm::vec3(1, 0, 0)).y) < 1.0e-5f);

        glm::vec3 u, v, w;
        generateBasisVectors({0, 0, 2}, {0, 0, 1}, u, v, w);
        QCOMPARE(u, glm::vec3(0, 0, 1));
        QVERIFY(closeTo(w, glm::vec3(0, 1, 0)) && closeTo(v, glm::vec3(1, 0, 0)));
        generateBasisVectors({3, 0, 0}, {1, 0, 0}, u, v, w);
        QVERIFY(closeTo(w, glm::vec3(0, 0, 1)) && closeTo(v, glm::vec3(0, 1, 0)));
    }

    void smallTestsAndConversions() {
        QVERIFY(isRelativelyClose(100.0f, 100.5f, 0.01f));
        QVERIFY(!isRelativelyClose(100.0f, 102.0f, 0.01f));
        QVERIFY(!isNonUniformScale(glm::vec3(2.0f)));
        QVERIFY(isNonUniformScale(glm::vec3(2.0f, 2.0f, 2.1f)));
        QVERIFY(pointOnNormalSideOfTriangle({0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}) ==
                (glm::dot(glm::cross(glm::vec3(-1, 0, 0), glm::vec3(-1, 1, 0)), glm::vec3(0, 0, 1)) >= 0.0f));
        QCOMPARE(colorToVec3(255, 0, 51), glm::vec3(1.0f, 0.0f, 0.2f));
        QCOMPARE(commaSeparatedBytes(glm::vec3(1.5f, -2.0f, 1.0e-7f)), QByteArray("1.5,-2,1e-07"));
        QCOMPARE(commaSeparatedBytes(glm::quat(1.0f, 0.0f, 0.0f, 0.0f)), QByteArray("0,0,0,1"));
        QCOMPARE(toQSize(glm::ivec2(3, 4)), QSize(3, 4));
        QCOMPARE(toUVec2(QSize(5, 6)), glm::uvec2(5, 6));
        QCOMPARE(toVec2(QPointF(1.5, -2.5)), glm::vec2(1.5f, -2.5f));
        glm::uvec2 copied;
        copyIntVec2(glm::ivec2(7, 8), copied);
        QCOMPARE(copied, glm::uvec2(7, 8));

        std::srand(7);
        float z = (randFloat() - 0.5f) * 2.0f, y = (randFloat() - 0.5f) * 2.0f, x = (randFloat() - 0.5f) * 2.0f;
        std::srand(7);
        QCOMPARE(randomVectorInCube(), glm::vec3(x, y, z));
    }
};

ZORB_TEST_MAIN(GLMHelpersTests)
#include "GLMHelpersTests.moc"
