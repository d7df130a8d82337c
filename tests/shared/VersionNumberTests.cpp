#include <map>

#include <QtCore/QMap>
#include <QtTest/QtTest>

#include "TestHome.h"
#include "VersionNumber.h"

class VersionNumberTests : public QObject {
    Q_OBJECT
private slots:
    void parses_data();
    void parses();
    void orders_data();
    void orders();
    void orderIsStrictAndTotal();
    void mapsKeepEveryVersion();
};

void VersionNumberTests::parses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("patch");
    QTest::addColumn<int>("build");

    QTest::newRow("three parts") << "2025.05.1" << true << 2025 << 5 << 1 << -1;
    QTest::newRow("two parts") << "2025.05" << true << 2025 << 5 << 0 << -1;
    QTest::newRow("prefix and suffix") << "v1.2.3-beta 4.5.6" << true << 1 << 2 << 3 << -1;
    QTest::newRow("four parts read three") << "1.2.3.4" << true << 1 << 2 << 3 << -1;
    QTest::newRow("build number") << "13001" << false << -1 << -1 << -1 << 13001;
    QTest::newRow("neither") << "nightly" << false << -1 << -1 << -1 << 0;
    QTest::newRow("empty") << "" << false << -1 << -1 << -1 << 0;
}

void VersionNumberTests::parses() {
    QFETCH(QString, text);
    QFETCH(bool, parsed);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, patch);
    QFETCH(int, build);
    const VersionNumber version(text);
    QCOMPARE(version.isParsed(), parsed);
    QCOMPARE(version.majorVersion(), major);
    QCOMPARE(version.minorVersion(), minor);
    QCOMPARE(version.patchVersion(), patch);
    QCOMPARE(version.buildNumber(), build);
    QCOMPARE(version.text(), text);
}

void VersionNumberTests::orders_data() {
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("higher");

    QTest::newRow("patch") << "2025.05.1"
                           << "2025.05.2";
    QTest::newRow("minor as a number") << "1.9"
                                       << "1.10";
    QTest::newRow("major") << "9.99.99"
                           << "10.0";
    QTest::newRow("absent patch is zero") << "2025.05"
                                          << "2025.05.1";
    QTest::newRow("build numbers") << "999"
                                   << "13001";
    // Build numbers and dotted versions used to compare as equal keys, losing map entries.
    QTest::newRow("build number before dotted") << "13001"
                                                << "0.1";
    QTest::newRow("unnumbered text before dotted") << "nightly"
                                                   << "1.0";
}

void VersionNumberTests::orders() {
    QFETCH(QString, lower);
    QFETCH(QString, higher);
    const VersionNumber low(lower);
    const VersionNumber high(higher);
    QVERIFY(low < high);
    QVERIFY(high > low);
    QVERIFY(!(high < low));
    QVERIFY(!(low > high));
}

void VersionNumberTests::orderIsStrictAndTotal() {
    const QStringList texts = {"2025.05.1", "2025.05", "2025.5.0", "1.10", "1.9",
                               "13001",     "999",     "nightly",  "",     "x1.2y"};
    for (const QString& a : texts) {
        const VersionNumber va(a);
        QVERIFY2(!(va < va) && !(va > va), qPrintable(a));
        for (const QString& b : texts) {
            const VersionNumber vb(b);
            QVERIFY2(!(va < vb && vb < va), qPrintable(a + " / " + b));
            QCOMPARE(va > vb, vb < va);
            for (const QString& c : texts) {
                const VersionNumber vc(c);
                if (va < vb && vb < vc) {
                    QVERIFY2(va < vc, qPrintable(a + " / " + b + " / " + c));
                }
                // Equivalence is transitive too, or an ordered container would merge distinct keys.
                const bool abEqual = !(va < vb) && !(vb < va);
                const bool bcEqual = !(vb < vc) && !(vc < vb);
                if (abEqual && bcEqual) {
                    QVERIFY2(!(va < vc) && !(vc < va), qPrintable(a + " / " + b + " / " + c));
                }
            }
        }
    }
}

void VersionNumberTests::mapsKeepEveryVersion() {
    const QStringList offered = {"13001", "2025.05.1", "12999", "2025.04", "2025.05.2"};
    QMap<VersionNumber, QString> qtMap;
    std::map<VersionNumber, QString> stdMap;
    for (const QString& text : offered) {
        qtMap.insert(VersionNumber(text), text);
        stdMap.emplace(VersionNumber(text), text);
    }
    const QStringList expectedOrder = {"12999", "13001", "2025.04", "2025.05.1", "2025.05.2"};
    QCOMPARE(qtMap.values(), expectedOrder);
    QStringList stdOrder;
    for (const auto& entry : stdMap) {
        stdOrder.append(entry.second);
    }
    QCOMPARE(stdOrder, expectedOrder);
    QVERIFY(qtMap.lastKey() > VersionNumber(QStringLiteral("2025.05.1")));
}

ZORB_TEST_MAIN(VersionNumberTests)
#include "VersionNumberTests.moc"
