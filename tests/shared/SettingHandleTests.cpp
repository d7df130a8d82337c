#include <cmath>
#include <memory>

#include <QtCore/QRect>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include "SettingHandle.h"
#include "SettingsAccessor.h"
#include "SettingsSandbox.h"
#include "TestHome.h"

class SettingHandleTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { zorb::test::SettingsSandbox::setApplicationNames(); }
    void init() { _sandbox.begin(); }
    void cleanup() { _sandbox.end(); }

    void setStoresOnlyChanges();
    void removeDropsTheKey();
    void neverStoredKeyKeepsCallersDefault();
    void loadingWritesNothing();
    void unconvertibleStoredValueKeepsDefault();
    void deprecatedHandle();
    void handleBeforeStoreBindsLater();
    void twoHandlesOneKey();
    void handleOutlivesStore();
    void everyTypeSurvivesARestart();
    void accessorGroupsAndArrays();

private:
    template <typename T>
    void checkSurvivesRestart(const QString& key, const T& defaultValue, const T& value, const QString& form);

    zorb::test::SettingsSandbox _sandbox;
};

void SettingHandleTests::setStoresOnlyChanges() {
    auto* store = _sandbox.startStore();
    {
        Setting::Handle<int> handle("k", 5);
        QCOMPARE(handle.get(), 5);
        handle.set(7);
        QCOMPARE(handle.get(), 7);
        QCOMPARE(store->value("k"), QVariant(7));
    }
    {
        // Its own value starts at 0, so its default still counts as a change.
        Setting::Handle<int> handle("five", 5);
        handle.set(5);
        QVERIFY(handle.isSet());
        Setting::Handle<int> zero("zero", 0);
        zero.set(0);
        QVERIFY(!zero.isSet());
    }
    QCOMPARE(store->value("five"), QVariant(5));
    QCOMPARE(store->value("zero", "none"), QVariant("none"));

    Setting::Handle<float> notANumber("nan", 0.0f);
    notANumber.set(NAN);
    QVERIFY(notANumber.isSet());

    store->terminateWriter();
    const QJsonObject file = _sandbox.fileObject();
    QCOMPARE(file.value("k"), QJsonValue(7));
    QCOMPARE(file.value("five"), QJsonValue(5));
    QVERIFY(!file.contains("zero"));
}

void SettingHandleTests::removeDropsTheKey() {
    _sandbox.writeFile(R"({"k": 3, "other": 1})");
    auto* store = _sandbox.startStore();
    Setting::Handle<int> handle("k", 5);
    QCOMPARE(handle.get(), 3);
    handle.remove();
    QCOMPARE(handle.get(), 5);
    QCOMPARE(store->value("k", "none"), QVariant("none"));
    store->terminateWriter();
    QCOMPARE(_sandbox.fileObject(), QJsonObject({{"other", 1}}));
}

void SettingHandleTests::neverStoredKeyKeepsCallersDefault() {
    auto* store = _sandbox.startStore();
    Setting::Handle<int> handle("never", 4);
    QCOMPARE(handle.get(), 4);
    QCOMPARE(store->value("never", 9), QVariant(9));
    SettingsAccessor accessor;
    QCOMPARE(accessor.value("never", "fallback"), QVariant("fallback"));
}

void SettingHandleTests::loadingWritesNothing() {
    _sandbox.writeFile(R"({"volume": 0.5, "name": "n", "count": 3})");
    _sandbox.ageFile();
    auto* store = _sandbox.startStore();
    {
        Setting::Handle<float> volume("volume", 1.0f);
        Setting::Handle<QString> name("name", "");
        Setting::Handle<int> count("count", 0);
        QCOMPARE(volume.get(), 0.5f);
        QCOMPARE(name.get(), QString("n"));
        QCOMPARE(count.get(), 3);
        count.set(3);
    }
    store->terminateWriter();
    QVERIFY(_sandbox.fileUntouched());
}

void SettingHandleTests::unconvertibleStoredValueKeepsDefault() {
    _sandbox.writeFile(R"j({"n": "not a number", "r": "@Rect(1 2)"})j");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("value of key \"r\" is unreadable"));
    _sandbox.startStore();
    Setting::Handle<int> number("n", 4);
    Setting::Handle<QRect> rect("r", QRect(1, 1, 1, 1));
    QCOMPARE(number.get(), 4);
    QVERIFY(!number.isSet());
    QCOMPARE(rect.get(), QRect(1, 1, 1, 1));
}

void SettingHandleTests::deprecatedHandle() {
    auto* store = _sandbox.startStore();
    Setting::Handle<int> handle("old", 5, true);
    QTest::ignoreMessage(QtInfoMsg, "[DEPRECATION NOTICE] old(6) has been deprecated, and has no effect");
    handle.set(6);
    QTest::ignoreMessage(QtInfoMsg, "[DEPRECATION NOTICE] old(7) has been deprecated, and has no effect");
    handle.set(7);
    QCOMPARE(store->value("old"), QVariant(7));

    handle.set(5);
    QVERIFY(!handle.isSet());
    QCOMPARE(store->value("old", "none"), QVariant("none"));
}

void SettingHandleTests::handleBeforeStoreBindsLater() {
    _sandbox.writeFile(R"({"early": 3, "dropped": 4})");
    Setting::Handle<int> handle("early", 1);
    QTest::ignoreMessage(QtWarningMsg, "Setting::Interface::init() for key \"early\" - Manager not yet created. "
                                       "Settings persistence disabled.");
    QCOMPARE(handle.get(), 1);
    Setting::Handle<int> dropped("dropped", 2);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("init\\(\\) for key \"dropped\""));
    dropped.set(5);

    auto* store = _sandbox.startStore();
    QCOMPARE(handle.get(), 3);
    // A removal is a change like any other: it binds first, so the stored value goes too.
    dropped.remove();
    QCOMPARE(dropped.get(), 2);
    QCOMPARE(store->value("dropped", "none"), QVariant("none"));
    store->terminateWriter();
    QCOMPARE(_sandbox.fileObject(), QJsonObject({{"early", 3}}));
}

void SettingHandleTests::twoHandlesOneKey() {
    auto* store = _sandbox.startStore();
    Setting::Handle<int> first("shared", 0);
    first.set(1);
    Setting::Handle<int> second("shared", 0);
    QTest::ignoreMessage(QtWarningMsg,
                         "Setting::Manager::registerHandle(): Key registered more than once, overriding: \"shared\"");
    QCOMPARE(second.get(), 1);
    second.set(2);
    QCOMPARE(first.get(), 1);
    QCOMPARE(store->value("shared"), QVariant(2));
}

void SettingHandleTests::handleOutlivesStore() {
    _sandbox.startStore();
    auto handle = std::make_unique<Setting::Handle<int>>("late", 1);
    handle->set(2);
    _sandbox.stopStore();

    // The store is gone: the handle keeps answering from its own value and persists nothing.
    handle->set(3);
    QCOMPARE(handle->get(), 3);
    handle.reset();
    QCOMPARE(_sandbox.fileObject(), QJsonObject({{"late", 2}}));
}

template <typename T>
void SettingHandleTests::checkSurvivesRestart(const QString& key, const T& defaultValue, const T& value,
                                              const QString& form) {
    {
        Setting::Handle<T> handle(key, defaultValue);
        handle.set(value);
        QCOMPARE(handle.getVariant().userType(), QVariant::fromValue(value).userType());
    }
    _sandbox.stopStore();
    const QJsonValue written = _sandbox.fileObject().value(key);
    if (form.isEmpty()) {
        QVERIFY2(!written.isString(), qPrintable(key));
    } else {
        QVERIFY2(written.toString().startsWith(form), qPrintable(key));
    }
    _sandbox.startStore();
    Setting::Handle<T> reloaded(key, defaultValue);
    QCOMPARE(reloaded.get(), value);
}

void SettingHandleTests::everyTypeSurvivesARestart() {
    _sandbox.startStore();
    checkSurvivesRestart<QString>("string", "", "@text", "@@text");
    checkSurvivesRestart<bool>("bool", false, true, "");
    checkSurvivesRestart<float>("float", 0.0f, 0.25f, "");
    checkSurvivesRestart<int>("int", 0, -12, "");
    checkSurvivesRestart<unsigned short>("ushort", 0, 65535, "@Variant(");
    checkSurvivesRestart<QVariant>("variant", QVariant(), QVariant("v"), "v");
    checkSurvivesRestart<QVariantList>("list", {}, {1.0, "x"}, "");
    checkSurvivesRestart<QStringList>("strings", {}, {"a", "b"}, "@Variant(");
    checkSurvivesRestart<QUrl>("url", QUrl(), QUrl("https://example.org/x"), "https://");
    checkSurvivesRestart<QUuid>("uuid", QUuid(), QUuid::createUuid(), "@Variant(");
    checkSurvivesRestart<QByteArray>("bytes", {}, QByteArray("\x00\x01\xfe", 3), "@ByteArray(");
    checkSurvivesRestart<QRect>("rect", QRect(), QRect(1, 2, 3, 4), "@Rect(1 2 3 4)");
    checkSurvivesRestart<int>("path/made/key", 0, 8, "");
    Setting::Handle<int> byPath(QStringList{"path", "made", "key"}, 0);
    QCOMPARE(byPath.getKey(), QString("path/made/key"));
    QCOMPARE(byPath.get(), 8);
}

void SettingHandleTests::accessorGroupsAndArrays() {
    auto* store = _sandbox.startStore();
    SettingsAccessor accessor;
    accessor.endGroup();
    accessor.endArray();
    accessor.setValue("top", 1);
    QCOMPARE(store->value("top"), QVariant(1));

    accessor.beginGroup("G");
    accessor.setValue("K", 2);
    QCOMPARE(accessor.value("K"), QVariant(2));

    accessor.beginWriteArray("A", 3);
    accessor.setValue("x", "first");
    accessor.setArrayIndex(1);
    accessor.setValue("x", "second");
    accessor.endArray();
    accessor.endGroup();
    QCOMPARE(store->value("G/K"), QVariant(2));
    QCOMPARE(store->value("G/A/size"), QVariant(3));
    QCOMPARE(store->value("G/A/1/x"), QVariant("first"));
    QCOMPARE(store->value("G/A/2/x"), QVariant("second"));

    accessor.beginWriteArray("Empty", 0);
    accessor.setValue("y", 1);
    accessor.endArray();
    QCOMPARE(store->value("Empty/size"), QVariant(0));
    QCOMPARE(store->value("Empty/1/y"), QVariant(1));

    QCOMPARE(accessor.beginReadArray("Never"), -1);
    accessor.endArray();

    accessor.beginGroup("G");
    QCOMPARE(accessor.beginReadArray("A"), 3);
    accessor.setArrayIndex(1);
    QCOMPARE(accessor.value("x"), QVariant("second"));
    accessor.remove("G/K");
    accessor.endArray();
    accessor.endGroup();
    QCOMPARE(store->value("G/K", "gone"), QVariant("gone"));

    accessor.clear();
    QCOMPARE(store->value("top", "gone"), QVariant("gone"));
}

ZORB_TEST_MAIN(SettingHandleTests)
#include "SettingHandleTests.moc"
