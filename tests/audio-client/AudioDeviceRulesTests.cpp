#include <QtTest/QtTest>

#include <AudioDeviceRules.h>

#include "TestHome.h"

using namespace audio_devices;

namespace {

const std::function<QString(const QString&)> byName = [](const QString& name) { return name; };

// A listed record as "name" (any device), "*name" (desktop default) or "!name" (HMD default).
QStringList describe(const QList<Entry<QString>>& list) {
    QStringList out;
    for (const auto& entry : list) {
        out << (entry.type == DeviceType::Hmd ? "!" : entry.type == DeviceType::Desktop ? "*" : "") + entry.device;
    }
    return out;
}

} // namespace

class AudioDeviceRulesTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaults_data();
    void defaults();
    void lookups_data();
    void lookups();
};

void AudioDeviceRulesTests::defaults_data() {
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("defaultName");
    QTest::addColumn<QString>("hmdName");
    QTest::addColumn<QStringList>("expected");
    const QString noHmd;
    QTest::newRow("default listed") << QStringList{"a", "b"} << " b " << noHmd << QStringList{"*b", "a", "b"};
    QTest::newRow("same name twice: the last wins")
        << QStringList{"x", "b", "b"} << "b" << noHmd << QStringList{"*b", "x", "b", "b"};
    QTest::newRow("default missing: the first")
        << QStringList{"a", "b"} << "NONE" << noHmd << QStringList{"*a", "a", "b"};
    QTest::newRow("no devices") << QStringList{} << "NONE" << noHmd << QStringList{};
    QTest::newRow("hmd in front") << QStringList{"a", "h"} << "a"
                                  << "h" << QStringList{"!h", "*a", "a", "h"};
    QTest::newRow("hmd name must match exactly") << QStringList{"a", "h"} << "a"
                                                 << " h" << QStringList{"*a", "a", "h"};
    QTest::newRow("empty hmd name is still a name") << QStringList{"a"} << "a"
                                                    << "" << QStringList{"*a", "a"};
}

void AudioDeviceRulesTests::defaults() {
    QFETCH(QStringList, devices);
    QFETCH(QString, defaultName);
    QFETCH(QString, hmdName);
    QFETCH(QStringList, expected);
    if (devices.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Default device not found in list and no alternative"));
    }
    QCOMPARE(describe(availableDevices<QString>(devices, byName, defaultName, hmdName)), expected);
}

void AudioDeviceRulesTests::lookups_data() {
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("hmdName");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<bool>("isHmd");
    QTest::addColumn<int>("index");
    const QStringList devices{"a", "h", "default"};
    QTest::newRow("default is the desktop default") << devices << "h"
                                                    << "default" << false << 1;
    QTest::newRow("hmd default") << devices << "h"
                                 << " default" << true << 0;
    QTest::newRow("hmd lookup without hmd: a device named default") << devices << QString() << "default" << true << 3;
    QTest::newRow("a name selects its own record") << devices << "h"
                                                   << "h " << false << 3;
    QTest::newRow("unknown") << devices << "h"
                             << "zz" << false << -1;
}

void AudioDeviceRulesTests::lookups() {
    QFETCH(QStringList, devices);
    QFETCH(QString, hmdName);
    QFETCH(QString, wanted);
    QFETCH(bool, isHmd);
    QFETCH(int, index);
    const auto list = availableDevices<QString>(devices, byName, "a", hmdName);
    QCOMPARE(findDevice(list, byName, wanted, isHmd), index);
}

ZORB_TEST_MAIN(AudioDeviceRulesTests)
#include "AudioDeviceRulesTests.moc"
