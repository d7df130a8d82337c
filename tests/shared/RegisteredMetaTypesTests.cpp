#include <QtCore/QAssociativeIterable>
#include <QtCore/QBuffer>
#include <QtCore/QDataStream>
#include <QtCore/QSequentialIterable>
#include <QtNetwork/QAbstractSocket>

#include "PickRay.h"
#include "RegisteredMetaTypes.h"
#include "StencilMaskMode.h"
#include "StreamUtils.h"
#include "TestHome.h"

class RegisteredMetaTypesTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesRegisteredAtStart_data() {
        QTest::addColumn<QByteArray>("name");
        for (const char* name :
             {"glm::vec2", "glm::vec3", "glm::vec4", "glm::quat", "glm::u8vec3", "glm::uint32", "uint32",
              "QVector<glm::vec3>", "QVector<glm::quat>", "QVector<bool>", "QVector<QUuid>", "QVector<unsigned int>",
              "QVector<glm::uint32>", "QMap<QUrl,QString>", "Collision", "PickRay", "QAbstractSocket::SocketError",
              "StencilMaskMode"}) {
            QTest::newRow(name) << QByteArray(name);
        }
    }
    void namesRegisteredAtStart() {
        QFETCH(QByteArray, name);
        QVERIFY(registerSharedMetaTypes() > 0);
        QVERIFY2(QMetaType::type(name.constData()) != QMetaType::UnknownType, name.constData());
    }

    void aliasesShareTypeIds() {
        QCOMPARE(QMetaType::type("QVector<glm::uint32>"), QMetaType::type("QVector<unsigned int>"));
        QCOMPARE(QMetaType::type("glm::uint32"), int(QMetaType::UInt));
        QCOMPARE(QMetaType::type("uint32"), int(QMetaType::UInt));
        QVERIFY(QMetaType::typeFlags(stencilMaskModeMetaTypeId) & QMetaType::IsEnumeration);
        QVERIFY(QMetaType::typeFlags(socketErrorMetaTypeId) & QMetaType::IsEnumeration);
    }

    void containersIterate() {
        QVector<glm::vec3> points{{1, 2, 3}, {4, 5, 6}};
        QVariant list = QVariant::fromValue(points);
        QVERIFY(list.canConvert<QVariantList>());
        QSequentialIterable iterable = list.value<QSequentialIterable>();
        QCOMPARE(iterable.size(), 2);
        QCOMPARE(iterable.at(1).value<glm::vec3>(), glm::vec3(4, 5, 6));

        QMap<QUrl, QString> scripts{{QUrl("file:///a.js"), "a"}, {QUrl("file:///b.js"), "b"}};
        QVariant map = QVariant::fromValue(scripts);
        QVERIFY(map.canConvert<QVariantHash>());
        QAssociativeIterable associative = map.value<QAssociativeIterable>();
        QCOMPARE(associative.size(), 2);
        QCOMPARE(associative.value(QUrl("file:///b.js")).toString(), QString("b"));
    }

    void vectorStreamForm() {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << glm::vec3(1, 2, 3);
        }
        QCOMPARE(bytes.toHex(), QByteArray("3ff0000000000000"
                                           "4000000000000000"
                                           "4008000000000000"));
        QDataStream in(bytes);
        glm::vec3 read;
        in >> read;
        QCOMPARE(read, glm::vec3(1, 2, 3));

        QByteArray single;
        QDataStream out(&single, QIODevice::WriteOnly);
        out.setFloatingPointPrecision(QDataStream::SinglePrecision);
        out << glm::vec3(1, 2, 3);
        QCOMPARE(single.size(), 12);
    }

    void quaternionStreamsXFirst() {
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        }
        QCOMPARE(bytes.toHex(), QByteArray("0000000000000000"
                                           "0000000000000000"
                                           "0000000000000000"
                                           "3ff0000000000000"));
        QDataStream in(bytes);
        glm::quat read(0.5f, 0.5f, 0.5f, 0.5f);
        in >> read;
        QCOMPARE(read, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    }

    void truncatedStreamReadFails() {
        QByteArray bytes = QByteArray::fromHex("3ff00000000000004000");
        QDataStream in(bytes);
        glm::vec3 read;
        in >> read;
        QCOMPARE(in.status(), QDataStream::ReadPastEnd);
    }

    void debugForms() {
        QString text;
        QDebug(&text) << glm::vec3(1.0f, 2.5f, -3.0f) << "|" << glm::u8vec3(255, 128, 0) << "|"
                      << glm::quat(1.0f, 0.0f, 0.0f, 0.0f) << "|" << glm::vec2(0.5f, 4.0f);
        QCOMPARE(text, QString("(1, 2.5, -3)|(255, 128, 0)|(0, 0, 0, 1)|(0.5, 4)"));
    }

    void collisionInvert() {
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
        Collision collision(CONTACT_EVENT_TYPE_CONTINUE, a, b, {1, 0, 0}, {0, 0.5f, 0}, {3, 4, 5});
        collision.invert();
        QCOMPARE(collision.idA, b);
        QCOMPARE(collision.idB, a);
        QCOMPARE(collision.contactPoint, glm::vec3(1, 0.5f, 0));
        QCOMPARE(collision.penetration, glm::vec3(0, -0.5f, 0));
        QCOMPARE(collision.velocityChange, glm::vec3(3, 4, 5));
        QCOMPARE(collision.type, CONTACT_EVENT_TYPE_CONTINUE);
        collision.invert();
        QCOMPARE(collision.idA, a);
        QCOMPARE(collision.contactPoint, glm::vec3(1, 0, 0));
        QCOMPARE(collision.penetration, glm::vec3(0, 0.5f, 0));
    }

    void recordsTravelInVariants() {
        Collision empty;
        QVERIFY(empty.idA.isNull() && empty.idB.isNull());
        QCOMPARE(empty.penetration, glm::vec3(0.0f));

        AnimationDetails details;
        details.role = "idle";
        details.fps = 30.0f;
        details.allowTranslation = true;
        QVariant variant = QVariant::fromValue(details);
        QVERIFY(QMetaType::type("AnimationDetails") != QMetaType::UnknownType);
        AnimationDetails copy = variant.value<AnimationDetails>();
        QCOMPARE(copy.role, QString("idle"));
        QCOMPARE(copy.fps, 30.0f);
        QVERIFY(copy.allowTranslation && !copy.loop);

        PickRay ray({1, 2, 3}, {0, 0, -1});
        QCOMPARE(QVariant::fromValue(ray).value<PickRay>(), ray);
    }
};

ZORB_TEST_MAIN(RegisteredMetaTypesTests)
#include "RegisteredMetaTypesTests.moc"
