#include <cmath>
#include <limits>

#include <QtCore/QRect>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtGui/QColor>
#include <QtGui/QQuaternion>
#include <QtGui/QVector2D>
#include <QtGui/QVector3D>
#include <QtGui/QVector4D>

#include "RegisteredMetaTypes.h"
#include "TestHome.h"
#include "VariantConversions.h"

namespace {
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> entries) {
    QVariantMap result;
    for (const auto& entry : entries) {
        result.insert(entry.first, entry.second);
    }
    return result;
}
} // namespace

class VariantConversionsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void vec3Readers_data() {
        QTest::addColumn<QVariant>("variant");
        QTest::addColumn<glm::vec3>("expected");
        QTest::addColumn<bool>("valid");
        QTest::newRow("number") << QVariant(2.5) << glm::vec3(2.5f) << true;
        QTest::newRow("numeric text") << QVariant("1.5") << glm::vec3(1.5f) << true;
        QTest::newRow("colour name takes the number branch") << QVariant("red") << glm::vec3(0.0f) << true;
        QTest::newRow("QVector3D") << QVariant(QVector3D(1, 2, 3)) << glm::vec3(1, 2, 3) << true;
        QTest::newRow("QColor") << QVariant(QColor("#ff8000")) << glm::vec3(255, 128, 0) << true;
        // Qt writes an invalid colour as the text #000000, which names black.
        QTest::newRow("invalid QColor") << QVariant(QColor()) << glm::vec3(0.0f) << true;
        QTest::newRow("xyz") << QVariant(map({{"x", 1}, {"y", 2}, {"z", 3}})) << glm::vec3(1, 2, 3) << true;
        QTest::newRow("red green blue") << QVariant(map({{"red", 1}, {"green", 2}, {"blue", 3}})) << glm::vec3(1, 2, 3)
                                        << true;
        QTest::newRow("x before r") << QVariant(map({{"x", 1}, {"r", 9}, {"g", 2}, {"b", 3}})) << glm::vec3(1, 2, 3)
                                    << true;
        QTest::newRow("two keys") << QVariant(map({{"x", 1}, {"y", 2}})) << glm::vec3(0.0f) << false;
        QTest::newRow("list") << QVariant(QVariantList{1, 2, 3}) << glm::vec3(0.0f) << false;
        QTest::newRow("invalid") << QVariant() << glm::vec3(0.0f) << false;
        QTest::newRow("null text") << QVariant(QString()) << glm::vec3(0.0f) << false;
    }
    void vec3Readers() {
        QFETCH(QVariant, variant);
        QFETCH(glm::vec3, expected);
        QFETCH(bool, valid);
        bool flag = !valid;
        QCOMPARE(vec3FromVariantChecked(variant, flag), expected);
        QCOMPARE(flag, valid);
        QCOMPARE(vec3FromVariant(variant), expected);
    }

    void vec2Readers_data() {
        QTest::addColumn<QVariant>("variant");
        QTest::addColumn<glm::vec2>("expected");
        QTest::addColumn<bool>("valid");
        QTest::newRow("numeric text") << QVariant("1.5") << glm::vec2(1.5f) << true;
        QTest::newRow("QVector2D") << QVariant(QVector2D(3, 4)) << glm::vec2(3, 4) << true;
        QTest::newRow("uv") << QVariant(map({{"u", 1}, {"v", 2}})) << glm::vec2(1, 2) << true;
        QTest::newRow("x not a number") << QVariant(map({{"x", QVariantList()}, {"y", 2}})) << glm::vec2(0.0f) << false;
        QTest::newRow("null text counts as a number") << QVariant(QString()) << glm::vec2(0.0f) << true;
        QTest::newRow("list") << QVariant(QVariantList{1, 2}) << glm::vec2(0.0f) << false;
        QTest::newRow("invalid") << QVariant() << glm::vec2(0.0f) << false;
    }
    void vec2Readers() {
        QFETCH(QVariant, variant);
        QFETCH(glm::vec2, expected);
        QFETCH(bool, valid);
        bool flag = !valid;
        QCOMPARE(vec2FromVariantChecked(variant, flag), expected);
        QCOMPARE(flag, valid);
    }

    void vec4Readers() {
        bool flag = false;
        QCOMPARE(vec4FromVariantChecked(QVariant("1.5"), flag), glm::vec4(1.5f));
        QVERIFY(flag);
        QCOMPARE(vec4FromVariantChecked(QVariant(QVector4D(1, 2, 3, 4)), flag), glm::vec4(1, 2, 3, 4));
        QVERIFY(flag);
        QCOMPARE(vec4FromVariantChecked(map({{"x", 1}, {"y", 2}, {"z", 3}, {"w", 4}}), flag), glm::vec4(1, 2, 3, 4));
        QVERIFY(flag);
        QCOMPARE(vec4FromVariantChecked(map({{"x", 1}, {"y", 2}, {"z", 3}}), flag), glm::vec4(0.0f));
        QVERIFY(!flag);
        QCOMPARE(vec4FromVariant(QVariant(QVariantList{1})), glm::vec4(0.0f));
    }

    void colourReaders_data() {
        QTest::addColumn<QVariant>("variant");
        QTest::addColumn<glm::u8vec3>("expected");
        QTest::addColumn<bool>("valid");
        QTest::newRow("numeric text") << QVariant("255") << glm::u8vec3(255) << true;
        QTest::newRow("colour name reads as a number") << QVariant("red") << glm::u8vec3(0) << true;
        QTest::newRow("number wraps") << QVariant(258) << glm::u8vec3(2) << true;
        QTest::newRow("QColor") << QVariant(QColor("#ff8000")) << glm::u8vec3(255, 128, 0) << true;
        QTest::newRow("QVector3D") << QVariant(QVector3D(255.9f, 256.0f, -1.0f)) << glm::u8vec3(255, 0, 255) << true;
        QTest::newRow("red green blue") << QVariant(map({{"red", 255}, {"green", 128}, {"blue", 0}}))
                                        << glm::u8vec3(255, 128, 0) << true;
        QTest::newRow("rgb") << QVariant(map({{"r", 255}, {"g", 128}, {"b", 0}})) << glm::u8vec3(255, 128, 0) << true;
        QTest::newRow("xyz") << QVariant(map({{"x", 255}, {"y", 128}, {"z", 0}})) << glm::u8vec3(255, 128, 0) << true;
        QTest::newRow("wraps, no clamp") << QVariant(map({{"red", 256}, {"green", 300}, {"blue", 0}}))
                                         << glm::u8vec3(0, 44, 0) << true;
        QTest::newRow("missing channel") << QVariant(map({{"red", 1}, {"green", 2}})) << glm::u8vec3(0) << false;
        QTest::newRow("list") << QVariant(QVariantList{1, 2, 3}) << glm::u8vec3(0) << false;
        QTest::newRow("invalid") << QVariant() << glm::u8vec3(0) << false;
    }
    void colourReaders() {
        QFETCH(QVariant, variant);
        QFETCH(glm::u8vec3, expected);
        QFETCH(bool, valid);
        bool flag = !valid;
        QCOMPARE(u8vec3ColorFromVariantChecked(variant, flag), expected);
        QCOMPARE(flag, valid);
    }

    void quaternionReaders_data() {
        QTest::addColumn<QVariant>("variant");
        QTest::addColumn<glm::quat>("expected");
        QTest::addColumn<bool>("valid");
        const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
        QTest::newRow("scaled QQuaternion") << QVariant(QQuaternion(2, 0, 0, 0)) << identity << true;
        QTest::newRow("zero QQuaternion") << QVariant(QQuaternion(0, 0, 0, 0)) << identity << true;
        QTest::newRow("QQuaternion normalised")
            << QVariant(QQuaternion(0, 0, 3, 4)) << glm::quat(0, 0, 0.6f, 0.8f) << true;
        QTest::newRow("map not normalised")
            << QVariant(map({{"x", 0}, {"y", 0}, {"z", 0}, {"w", 2}})) << glm::quat(2, 0, 0, 0) << true;
        QTest::newRow("map without w") << QVariant(map({{"x", 0}, {"y", 0}, {"z", 0}})) << identity << false;
        QTest::newRow("list") << QVariant(QVariantList{0, 0, 0, 1}) << identity << false;
        QTest::newRow("null text") << QVariant(QString()) << identity << false;
        QTest::newRow("invalid") << QVariant() << identity << false;
    }
    void quaternionReaders() {
        QFETCH(QVariant, variant);
        QFETCH(glm::quat, expected);
        QFETCH(bool, valid);
        bool flag = !valid;
        QCOMPARE(quatFromVariantChecked(variant, flag), expected);
        QCOMPARE(flag, valid);
    }

    void matrices() {
        QVariantMap m;
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                m.insert(QString("r%1c%2").arg(row).arg(column), row * 4 + column + 1);
            }
        }
        bool flag = false;
        glm::mat4 read = mat4FromVariantChecked(m, flag);
        QVERIFY(flag);
        QCOMPARE(read[1][2], 10.0f); // row 2, column 1
        QCOMPARE(mat4FromVariantMap(m), read);

        m.remove("r2c1");
        read = mat4FromVariantChecked(m, flag);
        QVERIFY(!flag);
        QCOMPARE(read[1][2], 0.0f);
        QCOMPARE(read[2][1], 7.0f);
        QCOMPARE(mat4FromVariantMap(m), glm::mat4(1.0f));
        QCOMPARE(mat4FromVariant(QVariant()), glm::mat4(1.0f));
    }

    void rectangles() {
        bool flag = false;
        QRect rect = qRectFromVariant(map({{"x", 5}, {"y", 6}, {"width", 10}, {"height", 20}}), flag);
        QVERIFY(flag);
        QCOMPARE(rect, QRect(5, 6, 10, 20));
        rect = qRectFromVariant(map({{"x", 5}, {"y", 6}, {"width", 10}}), flag);
        QVERIFY(!flag);
        QCOMPARE(rect.left(), 5);
        QCOMPARE(rect.width(), 10);
        QCOMPARE(rect.bottom(), QRect().bottom());

        QCOMPARE(qRectToVariant(QRect(1, 2, 3, 4)).toMap(), map({{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}));
        QVariantMap rectF = rectToVariant(QRectF(0.5, 1.5, 2.5, 3.5)).toMap();
        QCOMPARE(rectF["height"].userType(), int(QMetaType::Double));
        QCOMPARE(rectF["x"].toDouble(), 0.5);
    }

    void writers() {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        QVERIFY(!vec2ToVariant({nan, 1}).isValid());
        QVERIFY(!vec3ToVariant({1, 1, nan}).isValid());
        QVERIFY(!quatToVariant(glm::quat(1, nan, 0, 0)).isValid());
        QVariantMap onlyW = quatToVariant(glm::quat(nan, 0, 0, 0)).toMap();
        QVERIFY(std::isnan(onlyW["w"].toFloat()));

        QVariantMap vector = vec3ToVariant({1, 2, 3}).toMap();
        QCOMPARE(vector["z"].userType(), int(QMetaType::Float));
        QCOMPARE(vec3FromVariant(vector), glm::vec3(1, 2, 3));
        QCOMPARE(vec2FromVariant(vec2ToVariant({4, 5})), glm::vec2(4, 5));
        glm::quat q(0.5f, 0.5f, -0.5f, 0.5f);
        QCOMPARE(quatFromVariant(quatToVariant(q)), q);
        QCOMPARE(quatFromVariantMap(quatToVariantMap(q)), q);
        QCOMPARE(vec3FromVariantMap(vec3ToVariantMap({7, 8, 9})), glm::vec3(7, 8, 9));
        QCOMPARE(vec3FromVariantMap(map({{"x", 1}, {"y", 2}})), glm::vec3(0.0f));
        QCOMPARE(quatFromVariantMap(map({{"x", 1}, {"y", 2}, {"z", 3}})), glm::quat(1, 0, 0, 0));

        QVariantMap colour = u8vec3ColorToVariant({255, 128, 0}).toMap();
        QCOMPARE(colour["green"].userType(), int(QMetaType::Int));
        QCOMPARE(u8vec3ColorFromVariant(colour), glm::u8vec3(255, 128, 0));
    }

    void textures() {
        const QVariantMap defaults = map({{"diffuse", QUrl("default.png")}, {"keep", QUrl("keep.png")}});
        QCOMPARE(texturesJsonToVariantMap(QString(), defaults), defaults);

        QVariantMap read = texturesJsonToVariantMap(R"({"diffuse": "wood.png", "level": 2})", defaults);
        QCOMPARE(read["diffuse"], QVariant(QUrl("wood.png")));
        QCOMPARE(read["level"], QVariant(QUrl("2")));
        QCOMPARE(read["keep"], QVariant(QUrl("keep.png")));

        read = texturesJsonToVariantMap("diffuse:\"a.png\",\nnormal:\"b.png\"", defaults);
        QCOMPARE(read["diffuse"], QVariant(QUrl("a.png")));
        QCOMPARE(read["normal"], QVariant(QUrl("b.png")));

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not evaluate textures property value:"));
        QCOMPARE(texturesJsonToVariantMap("diffuse:\"a.png\", normal:\"b.png\"", defaults), defaults);
    }

    void uuidText() {
        QCOMPARE(uuidStringWithoutCurlyBraces(QUuid()), QString("00000000-0000-0000-0000-000000000000"));
        QUuid id = QUuid::createUuid();
        QCOMPARE(QUuid(uuidStringWithoutCurlyBraces(id)), id);
    }
};

ZORB_TEST_MAIN(VariantConversionsTests)
#include "VariantConversionsTests.moc"
