#include <atomic>
#include <vector>

#include <QtCore/QSemaphore>
#include <QtCore/QThread>

#include "SettingInterface.h"
#include "SettingsSandbox.h"
#include "TestHome.h"

class SettingsStoreTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { zorb::test::SettingsSandbox::setApplicationNames(); }
    void init() { _sandbox.begin(); }
    void cleanup() { _sandbox.end(); }

    void changesReachTheFile();
    void loadsReadableKeysOfAFile();
    void unchangedValueLeavesFileUntouched();
    void clearAllEmptiesMapAndFile();
    void staleLockFileIsDeleted();
    void changesAfterShutdownStayInMemory();
    void unreadableFileIsKeptAsideAtStart();
    void firstRunImportsIniSettings();
    void concurrentWritersKeepTheirOrder();
    void writerHearsChangesInTheMapsOrder_data();
    void writerHearsChangesInTheMapsOrder();

private:
    zorb::test::SettingsSandbox _sandbox;
};

namespace {

class VariantHandle : public Setting::Interface {
public:
    explicit VariantHandle(const QString& key) : Setting::Interface(key) {}
    void setVariant(const QVariant& variant) override { _value = variant; }
    QVariant getVariant() override { return _value; }
    QVariant _value;
};

// A value whose copies, made on one chosen thread, stall until another thread has changed the
// store: every copy the store makes of it on its way to the writer opens that window.
struct StallingValue {
    int tag{0};
    StallingValue() = default;
    StallingValue(const StallingValue& other);
    StallingValue& operator=(const StallingValue&) = default;
    bool operator==(const StallingValue& other) const { return tag == other.tag; }

    static std::atomic<QThread*> stallingThread;
    static QSemaphore copying;
    static QSemaphore otherChangeDone;
};
std::atomic<QThread*> StallingValue::stallingThread{nullptr};
QSemaphore StallingValue::copying;
QSemaphore StallingValue::otherChangeDone;

StallingValue::StallingValue(const StallingValue& other) : tag(other.tag) {
    if (QThread::currentThread() == stallingThread) {
        copying.release();
        // Bounded: while the store holds its lock the other change cannot happen.
        otherChangeDone.tryAcquire(1, 300);
    }
}

QDataStream& operator<<(QDataStream& stream, const StallingValue& value) {
    return stream << value.tag;
}
QDataStream& operator>>(QDataStream& stream, StallingValue& value) {
    return stream >> value.tag;
}

} // namespace

Q_DECLARE_TYPEINFO(StallingValue, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(StallingValue)

void SettingsStoreTests::changesReachTheFile() {
    auto* store = _sandbox.startStore();
    QCOMPARE(store->fileName(), _sandbox.jsonPath());
    QCOMPARE(store->value("missing", 9), QVariant(9));

    store->setValue("a", 1);
    store->setValue("group/b", "text");
    store->setValue("gone", true);
    QCOMPARE(store->value("a"), QVariant(1));
    QTRY_VERIFY(_sandbox.fileObject().contains("gone"));

    store->remove("gone");
    QCOMPARE(store->value("gone", "default"), QVariant("default"));
    store->terminateWriter();
    QCOMPARE(_sandbox.fileObject(), QJsonObject({{"a", 1}, {"group/b", "text"}}));
}

void SettingsStoreTests::loadsReadableKeysOfAFile() {
    _sandbox.writeFile(R"j({"number": 2, "text": "@@at", "rect": "@Rect(1 2 3 4)", "bad": "@Rect(1 2 3)",
                           "null": null, "list": [1, "x"]})j");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("value of key \"bad\" is unreadable"));
    auto* store = _sandbox.startStore();

    QCOMPARE(store->value("number"), QVariant(2.0));
    QCOMPARE(store->value("text"), QVariant("@at"));
    QCOMPARE(store->value("rect"), QVariant(QRect(1, 2, 3, 4)));
    QCOMPARE(store->value("list"), QVariant(QVariantList{1.0, "x"}));
    // Unreadable entries answer the caller's default rather than an empty value.
    QCOMPARE(store->value("bad", "default"), QVariant("default"));
    QCOMPARE(store->value("null", "default"), QVariant("default"));
}

void SettingsStoreTests::unchangedValueLeavesFileUntouched() {
    _sandbox.writeFile(R"({"a": 5, "s": "x"})");
    _sandbox.ageFile();
    auto* store = _sandbox.startStore();

    store->setValue("a", 5);
    store->setValue("s", "x");
    emit store->syncRequested();
    store->terminateWriter();
    QVERIFY(_sandbox.fileUntouched());
}

void SettingsStoreTests::clearAllEmptiesMapAndFile() {
    _sandbox.writeFile(R"({"a": 1, "b": 2})");
    auto* store = _sandbox.startStore();
    VariantHandle first("a");
    store->registerHandle(&first);

    store->clearAllSettings();
    QCOMPARE(store->value("a", "default"), QVariant("default"));
    QTRY_COMPARE(_sandbox.fileObject(), QJsonObject());

    // The handle is still registered: registering another under its key warns.
    VariantHandle second("a");
    QTest::ignoreMessage(QtWarningMsg,
                         "Setting::Manager::registerHandle(): Key registered more than once, overriding: \"a\"");
    store->registerHandle(&second);
    store->removeHandle("a");
}

void SettingsStoreTests::staleLockFileIsDeleted() {
    const QString lockFile = _sandbox.jsonPath() + ".lock";
    {
        QFile file(lockFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("12345\nstale\nhost\n");
    }
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Deleted settings lock file \".*Interface.json.lock\"$"));
    prepareSettingsFile();
    _sandbox.adoptStore();
    QVERIFY(!QFile::exists(lockFile));
}

void SettingsStoreTests::changesAfterShutdownStayInMemory() {
    prepareSettingsFile();
    auto* store = _sandbox.adoptStore();
    store->setValue("before", 1);

    QTest::ignoreMessage(QtDebugMsg, "Settings thread stopped.");
    settingsShutdown();
    store->setValue("after", 2);
    QCOMPARE(store->value("after"), QVariant(2));

    _sandbox.stopStore();
    store = _sandbox.startStore();
    QCOMPARE(store->value("before"), QVariant(1.0));
    QCOMPARE(store->value("after", "default"), QVariant("default"));
}

void SettingsStoreTests::unreadableFileIsKeptAsideAtStart() {
    const QByteArray truncated("{\n    \"volume\": 0.5,\n    \"name\": \"ab");
    _sandbox.writeFile(truncated);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unreadable settings file .* kept as .*unreadable_"));
    prepareSettingsFile();
    auto* store = _sandbox.adoptStore();
    QCOMPARE(store->value("volume", "default"), QVariant("default"));

    store->setValue("fresh", 1);
    store->terminateWriter();
    QCOMPARE(_sandbox.fileObject(), QJsonObject({{"fresh", 1}}));

    const QStringList aside = QDir(_sandbox.folder()).entryList({"Interface.json.unreadable_*"}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QFile kept(QDir(_sandbox.folder()).filePath(aside.first()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), truncated);
}

void SettingsStoreTests::firstRunImportsIniSettings() {
    {
        QSettings ini(_sandbox.iniPath(), QSettings::IniFormat);
        ini.setValue("flag", "true");
        ini.setValue("off", "false");
        ini.setValue("group/ratio", "0.25");
        ini.setValue("name", "hello");
        ini.setValue("size", QSize(3, 4));
    }
    _sandbox.writeFile("");
    QTest::ignoreMessage(QtDebugMsg, "No data in json settings file, trying to load old ini settings file.");
    QTest::ignoreMessage(QtDebugMsg, "Loaded 5 keys from ini settings file.");
    prepareSettingsFile();
    auto* store = _sandbox.adoptStore();

    QCOMPARE(store->value("flag"), QVariant(true));
    QCOMPARE(store->value("off"), QVariant(false));
    QCOMPARE(store->value("group/ratio"), QVariant(0.25));
    QCOMPARE(store->value("name"), QVariant("hello"));
    QCOMPARE(store->value("size"), QVariant(QSize(3, 4)));
    QVERIFY(QFile::exists(_sandbox.iniPath()));

    store->terminateWriter();
    const QJsonObject file = _sandbox.fileObject();
    QCOMPARE(file.value("flag"), QJsonValue(true));
    QCOMPARE(file.value("group/ratio"), QJsonValue(0.25));
    QCOMPARE(file.value("name"), QJsonValue("hello"));
    QCOMPARE(file.value("size"), QJsonValue("@Size(3 4)"));
}

void SettingsStoreTests::concurrentWritersKeepTheirOrder() {
    auto* store = _sandbox.startStore();
    constexpr int threadCount = 4;
    constexpr int writesPerThread = 300;
    std::atomic<int> readsSeen{0};
    std::vector<QThread*> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.push_back(QThread::create([store, t, &readsSeen] {
            const QString own = QStringLiteral("thread%1/last").arg(t);
            for (int i = 0; i < writesPerThread; ++i) {
                store->setValue(own, i);
                store->setValue(QStringLiteral("thread%1/key%2").arg(t).arg(i % 10), i);
                if (store->value(own).toInt() == i) {
                    ++readsSeen;
                }
            }
        }));
        threads.back()->start();
    }
    for (QThread* thread : threads) {
        QVERIFY(thread->wait(10000));
        delete thread;
    }
    QCOMPARE(readsSeen.load(), threadCount * writesPerThread);

    store->terminateWriter();
    const QJsonObject file = _sandbox.fileObject();
    QCOMPARE(file.size(), threadCount * 11);
    for (int t = 0; t < threadCount; ++t) {
        QCOMPARE(file.value(QStringLiteral("thread%1/last").arg(t)).toInt(), writesPerThread - 1);
        QCOMPARE(file.value(QStringLiteral("thread%1/key3").arg(t)).toInt(), writesPerThread - 7);
    }
}

void SettingsStoreTests::writerHearsChangesInTheMapsOrder_data() {
    QTest::addColumn<QString>("otherChange");
    QTest::addColumn<QJsonObject>("expectedFile");

    QTest::newRow("set") << "set" << QJsonObject({{"k", 2}});
    QTest::newRow("remove") << "remove" << QJsonObject();
    QTest::newRow("clear") << "clear" << QJsonObject();
}

void SettingsStoreTests::writerHearsChangesInTheMapsOrder() {
    QFETCH(QString, otherChange);
    QFETCH(QJsonObject, expectedFile);
    qRegisterMetaTypeStreamOperators<StallingValue>("StallingValue");
    auto* store = _sandbox.startStore();

    const QVariant stalling = QVariant::fromValue(StallingValue{});
    QThread* first = QThread::create([store, &stalling] {
        StallingValue::stallingThread = QThread::currentThread();
        store->setValue("k", stalling);
        StallingValue::stallingThread = nullptr;
    });
    first->start();
    QVERIFY(StallingValue::copying.tryAcquire(1, 10000));
    // The first change is in the map; this one comes after it, in the map and in the file.
    if (otherChange == "set") {
        store->setValue("k", 2);
    } else if (otherChange == "remove") {
        store->remove("k");
    } else {
        store->clearAllSettings();
    }
    StallingValue::otherChangeDone.release();
    QVERIFY(first->wait(10000));
    delete first;
    StallingValue::copying.acquire(StallingValue::copying.available());
    StallingValue::otherChangeDone.acquire(StallingValue::otherChangeDone.available());

    store->terminateWriter();
    QCOMPARE(store->value("k", "none"), otherChange == "set" ? QVariant(2) : QVariant("none"));
    QCOMPARE(_sandbox.fileObject(), expectedFile);
}

ZORB_TEST_MAIN(SettingsStoreTests)
#include "SettingsStoreTests.moc"
