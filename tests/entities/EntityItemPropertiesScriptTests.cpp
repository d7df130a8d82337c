// What scripts see of a property info and how their property lists become flag sets.

#include <QtTest/QtTest>

#include <ScriptEngine.h>
#include <ScriptValue.h>

#include "EntityItemProperties.h"
#include "FlagNumbers.h"
#include "TestHome.h"

class EntityItemPropertiesScriptTests : public QObject {
    Q_OBJECT
private:
    ScriptEnginePointer _engine;

private Q_SLOTS:
    void init() { _engine = newScriptEngine(); }
    void cleanup() { _engine.reset(); }

    void infoToScript_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("propertyEnum");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("maximum");
        QTest::newRow("dpi") << "dpi" << 86 << "0"
                             << "65535";
        QTest::newRow("visible") << "visible" << 5 << "false"
                                 << "true";
        QTest::newRow("created") << "created" << 16 << "0"
                                 << "18446744073709551615";
        QTest::newRow("no range") << "name" << 6 << ""
                                  << "";
        QTest::newRow("group") << "ring" << 86 << ""
                               << "";
        QTest::newRow("unknown name") << "Position" << 65535 << ""
                                      << "";
    }
    void infoToScript() {
        QFETCH(QString, name);
        QFETCH(int, propertyEnum);
        QFETCH(QString, minimum);
        QFETCH(QString, maximum);
        EntityPropertyInfo info;
        EntityItemProperties::getPropertyInfo(name, info);
        ScriptValue object = EntityPropertyInfoToScriptValue(_engine.get(), info);
        QCOMPARE(object.getPropertyNames(), (QStringList{"propertyEnum", "minimum", "maximum"}));
        QCOMPARE(object.property("propertyEnum").toInt32(), propertyEnum);
        QVERIFY(object.property("minimum").isString());
        QCOMPARE(object.property("minimum").toString(), minimum);
        QCOMPARE(object.property("maximum").toString(), maximum);
    }

    // Nothing is checked against the table: the number is cut to 16 bits, the range kept as given.
    void infoFromScript() {
        EntityPropertyInfo info(12, 1, 2);
        ScriptValue object = _engine->evaluate("({propertyEnum: 70000, minimum: 'low', maximum: 3})");
        QVERIFY(EntityPropertyInfoFromScriptValue(object, info));
        QCOMPARE(numbersOf(info.propertyNumbers), QList<int>{4464});
        QCOMPARE(info.minimum.toString(), QString("low"));
        QCOMPARE(info.maximum.toInt(), 3);

        EntityPropertyInfo empty(12, 1, 2);
        QVERIFY(EntityPropertyInfoFromScriptValue(_engine->evaluate("({})"), empty));
        QCOMPARE(numbersOf(empty.propertyNumbers), QList<int>{0});
        QVERIFY(!empty.minimum.isValid());
    }

    void listsFromScript_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QList<int>>("numbers");
        QTest::newRow("group name") << "'grab'" << range(29, 41);
        QTest::newRow("names") << "['position', 'rotation']" << QList<int>{12, 14};
        QTest::newRow("unknown and number skipped") << "['position', 'nothing', 5]" << QList<int>{12};
        QTest::newRow("names of any type once") << "['keyLight', 'maxParticles']" << range(85, 90);
        QTest::newRow("unknown string") << "'Position'" << QList<int>{};
        QTest::newRow("empty array") << "[]" << QList<int>{};
        QTest::newRow("number") << "12" << QList<int>{};
        QTest::newRow("object") << "({0: 'position', length: 1})" << QList<int>{};
        QTest::newRow("null") << "null" << QList<int>{};
        // A short array given a huge length must neither hang nor lose its names.
        QTest::newRow("huge length") << "(function() { var a = ['rotation']; a[70000] = 'position'; "
                                        "a.length = 4e9; return a; })()"
                                     << QList<int>{12, 14};
        QTest::newRow("holes") << "(function() { var a = []; a[3] = 'visible'; return a; })()" << QList<int>{5};
    }
    void listsFromScript() {
        QFETCH(QString, source);
        QFETCH(QList<int>, numbers);
        EntityPropertyFlags flags;
        QVERIFY(EntityPropertyFlagsFromScriptValue(_engine->evaluate(source), flags));
        QCOMPARE(numbersOf(flags), numbers);
    }

    void listsAddToWhatIsThere() {
        EntityPropertyFlags flags(7);
        QVERIFY(EntityPropertyFlagsFromScriptValue(_engine->newValue(QString("visible")), flags));
        QCOMPARE(numbersOf(flags), (QList<int>{5, 7}));
    }

    void listToScriptIsEmpty() {
        EntityPropertyFlags flags;
        EntityPropertyInfoTable::addNumbersOfName("grab", flags);
        ScriptValue object = EntityPropertyFlagsToScriptValue(_engine.get(), flags);
        QVERIFY(object.isObject());
        QVERIFY(object.getPropertyNames().isEmpty());
    }
};

ZORB_TEST_MAIN(EntityItemPropertiesScriptTests)
#include "EntityItemPropertiesScriptTests.moc"
