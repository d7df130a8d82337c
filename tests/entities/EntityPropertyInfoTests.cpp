#include <atomic>
#include <thread>
#include <vector>

#include "EntityItemProperties.h"
#include "EntityPropertyInfo.h"
#include "FlagNumbers.h"
#include "TestHome.h"

class EntityPropertyInfoTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The first look-ups race to build the table; everyone sees the whole of it.
    void concurrentFirstLookups() {
        std::atomic<int> found{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&found] {
                for (const char* name : {"ring.minorTickMarksColor", "grab", "localOnly", "parentID"}) {
                    EntityPropertyInfo info;
                    found += EntityItemProperties::getPropertyInfo(name, info) ? 1 : 0;
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        QCOMPARE(found.load(), 32);
    }

    void lookups_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<int>("propertyEnum");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("maximum");
        QTest::addColumn<int>("rangeType");
        QTest::newRow("dpi") << "dpi" << QList<int>{86} << 86 << "0"
                             << "65535" << int(QMetaType::Int);
        QTest::newRow("visible") << "visible" << QList<int>{5} << 5 << "false"
                                 << "true" << int(QMetaType::Bool);
        QTest::newRow("created") << "created" << QList<int>{16} << 16 << "0"
                                 << "18446744073709551615" << int(QMetaType::ULongLong);
        QTest::newRow("name") << "name" << QList<int>{6} << 6 << ""
                              << "" << int(QMetaType::UnknownType);
        QTest::newRow("grab") << "grab" << range(29, 41) << 29 << ""
                              << "" << int(QMetaType::UnknownType);
        QTest::newRow("haze") << "haze" << range(96, 107) << 96 << ""
                              << "" << int(QMetaType::UnknownType);
        QTest::newRow("ring") << "ring" << range(86, 103) << 86 << ""
                              << "" << int(QMetaType::UnknownType);
        QTest::newRow("keyLight") << "keyLight" << range(85, 90) << 85 << ""
                                  << "" << int(QMetaType::UnknownType);
        QTest::newRow("maxParticles") << "maxParticles" << QList<int>{85} << 85 << "1"
                                      << "100000" << int(QMetaType::UInt);
        QTest::newRow("pitch") << "pitch" << QList<int>{88} << 88 << "0.0625"
                               << "16" << int(QMetaType::Float);
        QTest::newRow("ring member") << "ring.innerRadius" << QList<int>{88} << 88 << "0"
                                     << "0.5" << int(QMetaType::Float);
        QTest::newRow("alias range") << "collidesWith" << QList<int>{55} << 55 << "0"
                                     << "65535" << int(QMetaType::Int);
        QTest::newRow("alias bool") << "collisionWillMove" << QList<int>{56} << 56 << "false"
                                    << "true" << int(QMetaType::Bool);
        QTest::newRow("same name any type") << "sourceUrl" << QList<int>{85} << 85 << ""
                                            << "" << int(QMetaType::UnknownType);
    }
    void lookups() {
        QFETCH(QString, name);
        QFETCH(QList<int>, numbers);
        QFETCH(int, propertyEnum);
        QFETCH(QString, minimum);
        QFETCH(QString, maximum);
        QFETCH(int, rangeType);
        EntityPropertyInfo info;
        QVERIFY(EntityItemProperties::getPropertyInfo(name, info));
        QCOMPARE(numbersOf(info.propertyNumbers), numbers);
        QCOMPARE(info.propertyEnum(), propertyEnum);
        QCOMPARE(info.minimumText(), minimum);
        QCOMPARE(info.maximumText(), maximum);
        QCOMPARE(int(info.minimum.userType()), rangeType);
    }

    void unknownNamesLeaveTheInfoAlone_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("case") << "Position";
        QTest::newRow("group case") << "Grab";
        QTest::newRow("url case") << "sourceURL";
        QTest::newRow("blank") << " position";
        QTest::newRow("empty") << "";
        QTest::newRow("constant") << "PROP_POSITION";
    }
    void unknownNamesLeaveTheInfoAlone() {
        QFETCH(QString, name);
        EntityPropertyInfo info(12, 1, 2);
        QVERIFY(!EntityItemProperties::getPropertyInfo(name, info));
        QCOMPARE(numbersOf(info.propertyNumbers), QList<int>{12});
        QCOMPARE(info.minimum, QVariant(1));
        EntityPropertyInfo fresh;
        QVERIFY(!EntityItemProperties::getPropertyInfo(name, fresh));
        QCOMPARE(fresh.propertyEnum(), 65535);
        QCOMPARE(fresh.minimumText(), QString());
    }

    void propertyLists() {
        EntityPropertyFlags flags;
        EntityPropertyInfoTable::addNumbersOfName("grab", flags);
        QCOMPARE(numbersOf(flags), range(29, 41));

        EntityPropertyFlags named;
        for (const char* name : {"position", "no such property", "5", "rotation"}) {
            EntityPropertyInfoTable::addNumbersOfName(name, named);
        }
        QCOMPARE(numbersOf(named), (QList<int>{12, 14}));

        // Names do not depend on the type: both give 85, once.
        EntityPropertyFlags mixed;
        EntityPropertyInfoTable::addNumbersOfName("keyLight", mixed);
        EntityPropertyInfoTable::addNumbersOfName("maxParticles", mixed);
        QCOMPARE(numbersOf(mixed), range(85, 90));
    }
};

ZORB_TEST_MAIN(EntityPropertyInfoTests)
#include "EntityPropertyInfoTests.moc"
