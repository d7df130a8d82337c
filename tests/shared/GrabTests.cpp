#include <cmath>

#include <QtCore/QDataStream>
#include <QtTest/QtTest>

#include "Grab.h"
#include "TestHome.h"

namespace {

Grab makeGrab() {
    return Grab(QUuid("{11111111-2222-3333-4444-555555555555}"), QUuid("{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}"), 7,
                "right", glm::vec3(1.0f, 2.0f, 3.0f), glm::quat(0.5f, 0.5f, 0.5f, 0.5f));
}

} // namespace

class GrabTests : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void byteLayout();
    void roundTripChangesNothing();
    void onlyDifferingFieldsChange();
    void nanOffsetAlwaysChanges();
    void refusesMalformed_data();
    void refusesMalformed();
    void refusesEveryTruncation();
};

void GrabTests::defaults() {
    Grab grab;
    QVERIFY(grab.getOwnerID().isNull());
    QVERIFY(grab.getActionID().isNull());
    QCOMPARE(grab.getParentJointIndex(), -1);
    QVERIFY(grab.getHand().isEmpty());
    QCOMPARE(grab.getPositionalOffset(), glm::vec3(0.0f));
    QCOMPARE(grab.getRotationalOffset(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    QVERIFY(!grab.getReleased());
}

void GrabTests::byteLayout() {
    const QByteArray bytes = makeGrab().toByteArray();
    // version, two IDs, joint, "right" as UTF-16 with its byte length, 3 + 4 doubles.
    QCOMPARE(bytes.size(), 4 + 16 + 16 + 4 + (4 + 10) + 24 + 32);
    QCOMPARE(bytes.left(4), QByteArray::fromHex("00000001"));
    QCOMPARE(bytes.mid(4, 16), QByteArray::fromHex("11111111222233334444555555555555"));
    QCOMPARE(bytes.mid(36, 4), QByteArray::fromHex("00000007"));
    QCOMPARE(bytes.mid(40, 6), QByteArray::fromHex("0000000a0072"));
    // Offsets are doubles, x first; the quaternion is x, y, z, w.
    QCOMPARE(bytes.mid(54, 8), QByteArray::fromHex("3ff0000000000000"));
    QCOMPARE(bytes.mid(78, 8), QByteArray::fromHex("3fe0000000000000"));
}

void GrabTests::roundTripChangesNothing() {
    Grab grab = makeGrab();
    grab.setActionID(QUuid::createUuid());
    grab.setReleased(true);
    const Grab before = grab;
    bool valid = false;
    QVERIFY(!grab.fromByteArray(grab.toByteArray(), &valid));
    QVERIFY(valid);
    QCOMPARE(grab.getActionID(), before.getActionID());
    QVERIFY(grab.getReleased());

    Grab copy;
    QVERIFY(copy.fromByteArray(grab.toByteArray()));
    QCOMPARE(copy.getOwnerID(), grab.getOwnerID());
    QCOMPARE(copy.getTargetID(), grab.getTargetID());
    QCOMPARE(copy.getParentJointIndex(), 7);
    QCOMPARE(copy.getHand(), QString("right"));
    QCOMPARE(copy.getPositionalOffset(), grab.getPositionalOffset());
    QCOMPARE(copy.getRotationalOffset(), grab.getRotationalOffset());
    QVERIFY(copy.getActionID().isNull());
    QVERIFY(!copy.getReleased());
}

void GrabTests::onlyDifferingFieldsChange() {
    Grab other = makeGrab();
    other.setHand("left");
    Grab grab = makeGrab();
    QVERIFY(grab.fromByteArray(other.toByteArray()));
    QCOMPARE(grab.getHand(), QString("left"));
    QCOMPARE(grab.getParentJointIndex(), 7);
    QCOMPARE(grab.getPositionalOffset(), glm::vec3(1.0f, 2.0f, 3.0f));
}

void GrabTests::nanOffsetAlwaysChanges() {
    Grab grab = makeGrab();
    grab.setPositionalOffset(glm::vec3(std::nanf(""), 0.0f, 0.0f));
    const QByteArray bytes = grab.toByteArray();
    QVERIFY(grab.fromByteArray(bytes));
    QVERIFY(std::isnan(grab.getPositionalOffset().x));
    QVERIFY(grab.fromByteArray(bytes));
}

void GrabTests::refusesMalformed_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = makeGrab().toByteArray();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("version only") << good.left(4);
    QByteArray wrongVersion = good;
    wrongVersion[3] = 2;
    QTest::newRow("version 2") << wrongVersion;
    QByteArray zeroVersion = good;
    zeroVersion[3] = 0;
    QTest::newRow("version 0") << zeroVersion;
    // A hand text that claims more bytes than there are.
    QByteArray longHand = good;
    longHand[40] = char(0x7f);
    QTest::newRow("string past end") << longHand;
    // UTF-16 text cannot have an odd byte length.
    QByteArray oddHand = good;
    oddHand[43] = 9;
    QTest::newRow("odd string length") << oddHand;
}

void GrabTests::refusesMalformed() {
    QFETCH(QByteArray, bytes);
    Grab grab = makeGrab();
    bool valid = true;
    QVERIFY(!grab.fromByteArray(bytes, &valid));
    QVERIFY(!valid);
    QCOMPARE(grab.getHand(), QString("right"));
    QCOMPARE(grab.getParentJointIndex(), 7);
    QCOMPARE(grab.getOwnerID(), makeGrab().getOwnerID());
}

void GrabTests::refusesEveryTruncation() {
    Grab source = makeGrab();
    source.setHand("left");
    source.setPositionalOffset(glm::vec3(-4.0f));
    const QByteArray good = source.toByteArray();
    for (int length = 0; length < good.size(); ++length) {
        Grab grab;
        bool valid = true;
        QVERIFY2(!grab.fromByteArray(good.left(length), &valid), qPrintable(QString::number(length)));
        QVERIFY(!valid);
        QVERIFY(grab.getOwnerID().isNull());
        QCOMPARE(grab.getParentJointIndex(), -1);
    }
}

ZORB_TEST_MAIN(GrabTests)
#include "GrabTests.moc"
