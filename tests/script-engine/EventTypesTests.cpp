// Input event records: from Qt's events, their script forms and back.

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QTouchEvent>
#include <QtGui/QWheelEvent>
#include <QtTest/QtTest>

#include <EventTypes.h>
#include <KeyEvent.h>
#include <MenuItemProperties.h>
#include <MouseEvent.h>
#include <PointerEvent.h>
#include <ScriptEngine.h>
#include <ScriptEngineCast.h>
#include <SpatialEvent.h>
#include <TouchEvent.h>
#include <WheelEvent.h>

#include "TestHome.h"

namespace {

QTouchEvent touch(QEvent::Type type, const QList<QPointF>& positions) {
    QList<QTouchEvent::TouchPoint> points;
    int id = 0;
    for (const QPointF& position : positions) {
        QTouchEvent::TouchPoint point(id++);
        point.setPos(position);
        point.setState(Qt::TouchPointMoved);
        points.append(point);
    }
    return QTouchEvent(type, nullptr, Qt::NoModifier, Qt::TouchPointMoved, points);
}

} // namespace

class EventTypesTests : public QObject {
    Q_OBJECT
private:
    ScriptValue eval(const QString& source) { return _engine->evaluate("(" + source + ")"); }

private slots:
    void init() {
        _engine = newScriptEngine();
        registerEventTypes(_engine.get());
        registerMenuItemProperties(_engine.get());
    }
    void cleanup() { _engine.reset(); }

    void keysFromScript_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shifted");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<bool>("valid");
        QTest::newRow("A") << "{key: 65}" << 65 << "A" << true << false << true;
        QTest::newRow("a") << "{key: 97}" << 97 << "a" << false << false << true;
        QTest::newRow("!") << "{key: 33}" << 33 << "!" << true << false << true;
        QTest::newRow("A unshifted") << "{key: 65, isShifted: false}" << 65 << "A" << false << false << true;
        QTest::newRow("page up") << "{text: 'page up'}" << int(Qt::Key_PageUp) << "page up" << false << false << true;
        QTest::newRow("up") << "{text: 'up'}" << int(Qt::Key_Up) << "up" << false << true << true;
        QTest::newRow("x") << "{text: 'x'}" << 88 << "x" << false << false << true;
        QTest::newRow("X") << "{text: 'X'}" << 88 << "X" << false << false << true;
        QTest::newRow("empty text") << "{text: ''}" << 0 << "" << false << false << true;
        QTest::newRow("empty") << "{}" << 0 << "" << false << false << false;
        QTest::newRow("throwing") << "{get key() { throw 1; }}" << 0 << "" << false << false << false;
    }
    void keysFromScript() {
        QFETCH(QString, source);
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(bool, shifted);
        QFETCH(bool, keypad);
        QFETCH(bool, valid);
        QVariant converted = _engine->convert(eval(source), qMetaTypeId<KeyEvent>());
        QVERIFY(converted.isValid());
        const KeyEvent event = converted.value<KeyEvent>();
        QCOMPARE(event.key, key);
        QCOMPARE(event.text, text);
        QCOMPARE(event.isShifted, shifted);
        QCOMPARE(event.isKeypad, keypad);
        QCOMPARE(event.isValid, valid);
    }

    void keysFromQt() {
        KeyEvent control(QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, "\x01"));
        QCOMPARE(control.text, QStringLiteral("a"));
        KeyEvent shifted(QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, "\x01"));
        QCOMPARE(shifted.text, QStringLiteral("A"));
        KeyEvent plain(QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        QCOMPARE(plain.text, QStringLiteral("a"));
        KeyEvent named(QKeyEvent(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier));
        QCOMPARE(named.text, QStringLiteral("F5"));
        KeyEvent q;
        q.text = "q";
        q.key = 'q';
        q.isControl = true;
        QCOMPARE(QKeySequence(q), QKeySequence(Qt::Key_Q | Qt::ControlModifier));
        QVERIFY(control == KeyEvent(QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier, "x")));
        _engine->globalObject().setProperty("k", scriptValueFromValue(_engine.get(), plain));
        QVERIFY(eval("k.key === 65 && k.text === 'a' && k.isShifted === false").toBool());
    }

    void mouseAndWheel() {
        MouseEvent mouse(
            QMouseEvent(QEvent::MouseButtonPress, QPointF(3, 4), Qt::RightButton, Qt::RightButton, Qt::AltModifier));
        _engine->globalObject().setProperty("m", scriptValueFromValue(_engine.get(), mouse));
        QVERIFY(eval("m.x === 3 && m.y === 4 && m.button === 'RIGHT' && m.isRightButton && m.isAlt && !m.isLeftButton")
                    .toBool());
        QVERIFY(!_engine->convert(eval("{x: 1}"), qMetaTypeId<MouseEvent>()).isValid());
        WheelEvent wheel(QWheelEvent(QPointF(1.7, 2), QPointF(1.7, 2), QPoint(), QPoint(0, -120), Qt::NoButton,
                                     Qt::NoModifier, Qt::NoScrollPhase, false));
        QCOMPARE(wheel.x, 1);
        QCOMPARE(wheel.delta, -120);
        QCOMPARE(wheel.orientation, QStringLiteral("VERTICAL"));
        _engine->globalObject().setProperty("w", scriptValueFromValue(_engine.get(), wheel));
        QVERIFY(eval("w.delta === -120 && w.orientation === 'VERTICAL'").toBool());
    }

    void touches() {
        TouchEvent one(touch(QEvent::TouchBegin, {QPointF(4, 5)}));
        QVERIFY(one.points.isEmpty());
        QCOMPARE(one.angles, QVector<float>{0});
        QCOMPARE(one.radius, 0.0f);
        QCOMPARE(one.x, 4.0f);
        TouchEvent two(touch(QEvent::TouchBegin, {QPointF(0, 0), QPointF(10, 0)}));
        QCOMPARE(two.x, 5.0f);
        QCOMPARE(two.angles, QVector<float>({180, 0}));
        QCOMPARE(two.radius, 5.0f);
        QCOMPARE(two.angle, 90.0f);
        TouchEvent pinched(touch(QEvent::TouchUpdate, {QPointF(2, 0), QPointF(8, 0)}), two);
        QVERIFY(pinched.isPinching && !pinched.isPinchOpening);
        TouchEvent same(touch(QEvent::TouchUpdate, {QPointF(2, 0), QPointF(8, 0)}), pinched);
        QVERIFY(same.isPinching);
        TouchEvent third(touch(QEvent::TouchUpdate, {QPointF(2, 0), QPointF(8, 0), QPointF(5, 5)}), same);
        QCOMPARE(third.rotating, QStringLiteral("none"));
        QCOMPARE(third.deltaAngle, 0.0f);
        _engine->globalObject().setProperty("t", scriptValueFromValue(_engine.get(), two));
        QVERIFY(eval("t.points.length === 2 && t.points[1].x === 10 && t.angles[0] === 180 && t.touchPoints === 2")
                    .toBool());
    }

    void pointers() {
        PointerEvent event(PointerEvent::Release, 7, glm::vec2(1, 2), glm::vec3(3), glm::vec3(0, 1, 0),
                           glm::vec3(0, 0, -1), PointerEvent::PrimaryButton,
                           PointerEvent::PrimaryButton | PointerEvent::TertiaryButton, Qt::ShiftModifier);
        _engine->globalObject().setProperty("p", scriptValueFromValue(_engine.get(), event));
        QVERIFY(
            eval("p.type === 'Release' && p.id === 7 && p.button === 'Primary' && p.isPrimaryButton && p.isLeftButton"
                 " && !('isSecondaryButton' in p) && !('isRightButton' in p) && p.isTertiaryHeld && !p.isSecondaryHeld"
                 " && p.keyboardModifiers === 0x02000000 && p.pos2D.y === 2 && p.normal.y === 1")
                .toBool());
        PointerEvent back = scriptvalue_cast<PointerEvent>(eval("{type: 2}"));
        QCOMPARE(back.getType(), PointerEvent::Move);
        back = scriptvalue_cast<PointerEvent>(eval("{button: 'Primary'}"));
        QCOMPARE(back.getType(), PointerEvent::Move);
        QCOMPARE(back.getButton(), PointerEvent::PrimaryButton);
        back = scriptvalue_cast<PointerEvent>(eval("{isPrimaryHeld: true, isTertiaryHeld: true, id: -1}"));
        QCOMPARE(back.getButtons(), 5u);
        QCOMPARE(back.getID(), 4294967295u);
        back = scriptvalue_cast<PointerEvent>(eval("5"));
        QCOMPARE(back.getType(), PointerEvent::Press);
        QVERIFY(std::isnan(back.getPos3D().x));
    }

    void spatialAndMenus() {
        SpatialEvent spatial;
        spatial.absTranslation = glm::vec3(1, 2, 3);
        _engine->globalObject().setProperty("s", scriptValueFromValue(_engine.get(), spatial));
        QVERIFY(eval("s.absTranslation.z === 3 && s.locRotation.w === 1 && Object.keys(s).join() === "
                     "'locTranslation,locRotation,absTranslation,absRotation'")
                    .toBool());
        QVERIFY(!_engine->convert(eval("({})"), qMetaTypeId<SpatialEvent>()).isValid());
        MenuItemProperties menu =
            scriptvalue_cast<MenuItemProperties>(eval("{menuName: 'Edit', menuItemName: 'Go', shortcutKey: 'Ctrl+G'}"));
        QCOMPARE(menu.shortcutKeySequence, QKeySequence(Qt::CTRL | Qt::Key_G));
        QCOMPARE(menu.position, -1);
        QVERIFY(!_engine->convert(eval("{menuName: 'Edit'}"), qMetaTypeId<MenuItemProperties>()).isValid());
    }

private:
    ScriptEnginePointer _engine;
};

ZORB_TEST_MAIN(EventTypesTests)
#include "EventTypesTests.moc"
