#include <QtTest/QSignalSpy>

#include "BoolPreference.h"
#include "Preference.h"
#include "Preferences.h"
#include "TestHome.h"

class PreferenceTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void baseItemIsInertAndInvalid();
    void enablerSwitchesItem_data();
    void enablerSwitchesItem();
    void enablerGoneLeavesItemAlone();
    void boolItemSavesOnlyChanges();
    void preferencesFileByCategoryInOrder();
};

void PreferenceTests::baseItemIsInertAndInvalid() {
    Preference item("Page", "Label");
    QCOMPARE(item.getType(), Preference::Invalid);
    QCOMPARE(item.property("type").toInt(), 0);
    QCOMPARE(item.property("category").toString(), QString("Page"));
    QCOMPARE(item.property("name").toString(), QString("Label"));
    QVERIFY(item.property("enabled").toBool());
    QSignalSpy enabledSpy(&item, &Preference::enabledChanged);
    QVERIFY(QMetaObject::invokeMethod(&item, "load"));
    QVERIFY(QMetaObject::invokeMethod(&item, "save"));
    QVERIFY(item.isEnabled());
    QCOMPARE(enabledSpy.count(), 0);
    QCOMPARE(QMetaType::type("Preference*"), qMetaTypeId<Preference*>());
}

void PreferenceTests::enablerSwitchesItem_data() {
    QTest::addColumn<bool>("inverted");
    QTest::newRow("plain") << false;
    QTest::newRow("inverted") << true;
}

void PreferenceTests::enablerSwitchesItem() {
    QFETCH(bool, inverted);
    BoolPreference enabler("Page", "Switch", nullptr, nullptr);
    enabler.setValue(true);
    Preference item("Page", "Label");
    QSignalSpy enabledSpy(&item, &Preference::enabledChanged);
    item.setEnabler(&enabler, inverted);
    QCOMPARE(item.isEnabled(), !inverted);
    QCOMPARE(enabledSpy.count(), inverted ? 1 : 0);
    enabledSpy.clear();

    enabler.setValue(false);
    QCOMPARE(item.isEnabled(), inverted);
    QCOMPARE(enabledSpy.count(), 1);

    // The same value again changes nothing, even when the enabler re-announces it.
    enabler.setValue(false);
    Q_EMIT enabler.valueChanged();
    QCOMPARE(item.isEnabled(), inverted);
    QCOMPARE(enabledSpy.count(), 1);

    enabler.setValue(true);
    QCOMPARE(item.isEnabled(), !inverted);
    QCOMPARE(enabledSpy.count(), 2);
}

void PreferenceTests::enablerGoneLeavesItemAlone() {
    Preference item("Page", "Label");
    {
        BoolPreference enabler("Page", "Switch", nullptr, nullptr);
        item.setEnabler(&enabler);
        QVERIFY(!item.isEnabled());
    }
    QVERIFY(QMetaObject::invokeMethod(&item, "onEnablerValueChanged"));
    QVERIFY(!item.isEnabled());
}

void PreferenceTests::boolItemSavesOnlyChanges() {
    bool stored = true;
    int setterCalls = 0;
    BoolPreference item(
        "Page", "Flag", [&] { return stored; },
        [&](const bool& value) {
            stored = value;
            ++setterCalls;
        });
    QSignalSpy valueSpy(&item, &BoolPreference::valueChanged);
    item.load();
    QVERIFY(item.getValue());
    QCOMPARE(valueSpy.count(), 0);
    item.save();
    QCOMPARE(setterCalls, 0);

    QVERIFY(item.setProperty("value", true));
    QCOMPARE(valueSpy.count(), 0);
    QVERIFY(item.setProperty("value", false));
    QCOMPARE(valueSpy.count(), 1);
    QVERIFY(stored);
    item.save();
    QCOMPARE(setterCalls, 1);
    QVERIFY(!stored);
}

void PreferenceTests::preferencesFileByCategoryInOrder() {
    auto preferences = DependencyManager::set<Preferences>();
    QPointer<Preference> first = new Preference("Audio", "One");
    auto* second = new Preference("Video", "Two");
    auto* third = new Preference("Audio", "Three");
    for (auto* item : {first.data(), second, third}) {
        preferences->addPreference(item);
        QCOMPARE(item->parent(), preferences.data());
    }

    QCOMPARE(preferences->property("categories").toStringList(), QStringList({"Audio", "Video"}));
    const QVariantMap byCategory = preferences->property("preferencesByCategory").toMap();
    QCOMPARE(byCategory.size(), 2);
    const QVariantList audio = byCategory.value("Audio").toList();
    QCOMPARE(audio.size(), 2);
    QCOMPARE(audio.at(0).userType(), qMetaTypeId<Preference*>());
    QCOMPARE(audio.at(0).value<Preference*>(), first.data());
    QCOMPARE(audio.at(1).value<Preference*>(), third);
    QCOMPARE(byCategory.value("Video").toList().value(0).value<Preference*>(), second);

    preferences.clear();
    DependencyManager::destroy<Preferences>();
    QVERIFY(first.isNull());
}

ZORB_TEST_MAIN(PreferenceTests)
#include "PreferenceTests.moc"
