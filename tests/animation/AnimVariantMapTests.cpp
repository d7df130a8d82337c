#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "AnimTestFixtures.h"
#include "AnimVariantMap.h"
#include "TestHome.h"

using namespace animtest;

namespace {
// The map every row reads: one variable of each type, and the name "trig" in the trigger set
// although the map holds false under it.
AnimVariantMap sampleMap() {
    AnimVariantMap vars;
    vars.set("b", true);
    vars.set("bFalse", false);
    vars.set("i", 3);
    vars.set("iZero", 0);
    vars.set("f", -2.75f);
    vars.set("fZero", 0.0f);
    vars.set("v", glm::vec3(1, 2, 3));
    vars.set("q", glm::angleAxis(0.5f, glm::vec3(0, 0, 1)));
    vars.set("s", QString("text"));
    vars.set("trig", false);
    vars.addTrigger("trig");
    vars.addTrigger("onlyTrigger");
    return vars;
}
} // namespace

class AnimVariantMapTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void boolLookup_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty name") << "" << true << true;
        QTest::newRow("absent") << "nothing" << true << true;
        QTest::newRow("trigger over a false variable") << "trig" << false << true;
        QTest::newRow("trigger without a variable") << "onlyTrigger" << false << true;
        QTest::newRow("bool") << "b" << false << true;
        QTest::newRow("bool false") << "bFalse" << true << false;
        QTest::newRow("int 3") << "i" << false << true;
        QTest::newRow("int 0") << "iZero" << true << false;
        QTest::newRow("float never") << "f" << true << false;
        QTest::newRow("vec3") << "v" << true << false;
        QTest::newRow("string") << "s" << true << false;
    }
    void boolLookup() {
        QFETCH(QString, key);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        QCOMPARE(sampleMap().lookup(key, defaultValue), expected);
    }

    void floatLookup_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<float>("expected");
        QTest::newRow("empty name") << "" << 9.0f;
        QTest::newRow("absent") << "nothing" << 9.0f;
        QTest::newRow("trigger is not consulted") << "onlyTrigger" << 9.0f;
        QTest::newRow("float") << "f" << -2.75f;
        QTest::newRow("int") << "i" << 3.0f;
        QTest::newRow("bool gives 0") << "b" << 0.0f;
        QTest::newRow("bool stored under a trigger gives 0") << "trig" << 0.0f;
        QTest::newRow("vec3") << "v" << 0.0f;
        QTest::newRow("string") << "s" << 0.0f;
    }
    void floatLookup() {
        QFETCH(QString, key);
        QFETCH(float, expected);
        QCOMPARE(sampleMap().lookup(key, 9.0f), expected);
    }

    void intLookup_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty name") << "" << 9;
        QTest::newRow("absent") << "nothing" << 9;
        QTest::newRow("trigger is not consulted") << "onlyTrigger" << 9;
        QTest::newRow("int") << "i" << 3;
        QTest::newRow("float truncates toward zero") << "f" << -2;
        QTest::newRow("bool") << "b" << 0;
        QTest::newRow("quat") << "q" << 0;
    }
    void intLookup() {
        QFETCH(QString, key);
        QFETCH(int, expected);
        QCOMPARE(sampleMap().lookup(key, 9), expected);
    }

    void intLookupOfUnrepresentableFloats() {
        AnimVariantMap vars;
        vars.set("nan", std::numeric_limits<float>::quiet_NaN());
        vars.set("huge", 1e30f);
        vars.set("tiny", -1e30f);
        QCOMPARE(vars.lookup("nan", 5), 0);
        QCOMPARE(vars.lookup("huge", 5), std::numeric_limits<int>::max());
        QCOMPARE(vars.lookup("tiny", 5), std::numeric_limits<int>::min());
    }

    void otherLookups() {
        const AnimVariantMap vars = sampleMap();
        const glm::vec3 v9(9.0f);
        QCOMPARE(vars.lookup("v", v9), glm::vec3(1, 2, 3));
        QCOMPARE(vars.lookup("f", v9), glm::vec3(0.0f));
        QCOMPARE(vars.lookup("", v9), v9);
        QCOMPARE(vars.lookup("nothing", v9), v9);
        QCOMPARE(vars.lookup("s", QString("d")), QString("text"));
        QCOMPARE(vars.lookup("i", QString("d")), QString());
        QCOMPARE(vars.lookup("nothing", QString("d")), QString("d"));
        const glm::quat q9 = glm::angleAxis(1.0f, glm::vec3(1, 0, 0));
        QCOMPARE(vars.lookup("q", q9), glm::angleAxis(0.5f, glm::vec3(0, 0, 1)));
        QCOMPARE(vars.lookup("v", q9), glm::quat(1, 0, 0, 0));
        QVERIFY(vars.hasKey("trig"));
        QVERIFY(!vars.hasKey("onlyTrigger"));
    }

    void rigToGeometryLookups() {
        AnimVariantMap vars = sampleMap();
        const glm::quat turn = glm::angleAxis(glm::radians(180.0f), glm::vec3(0, 1, 0));
        vars.setRigToGeometryTransform(glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 5)) * glm::mat4_cast(turn) *
                                       glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)));
        QVERIFY(sameRotation(vars.getRigToGeometryRotation(), turn, 1e-6f));
        QVERIFY(close(vars.lookupRigToGeometry("v", glm::vec3(9)), glm::vec3(-2, 4, -1), 1e-5f));
        QVERIFY(close(vars.lookupRigToGeometryVector("v", glm::vec3(9)), glm::vec3(-2, 4, -6), 1e-5f));
        QVERIFY(close(vars.lookupRigToGeometry("f", glm::vec3(9)), glm::vec3(0, 0, 5), 1e-5f));
        QCOMPARE(vars.lookupRigToGeometry("nothing", glm::vec3(9)), glm::vec3(9));
        QVERIFY(sameRotation(vars.lookupRigToGeometry("q", glm::quat()),
                             turn * glm::angleAxis(0.5f, glm::vec3(0, 0, 1)), 1e-6f));
        QVERIFY(sameRotation(vars.lookupRigToGeometry("i", glm::quat()), turn, 1e-6f));
        QCOMPARE(vars.lookupRigToGeometry("", glm::quat(0, 1, 0, 0)), glm::quat(0, 1, 0, 0));
    }

    void setTriggerReplacesAnyValue() {
        AnimVariantMap vars;
        vars.set("x", 2.5f);
        vars.setTrigger("x");
        QVERIFY(vars.find("x")->isBool());
        QCOMPARE(vars.lookup("x", false), true);
        QCOMPARE(vars.lookup("x", 1.0f), 0.0f);
        vars.unset("x");
        QVERIFY(!vars.hasKey("x"));
    }
};

ZORB_TEST_MAIN(AnimVariantMapTests)
#include "AnimVariantMapTests.moc"
