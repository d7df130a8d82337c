#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTemporaryDir>

#include "DrmGpuAdapterEnumerator.h"
#include "GpuAdapterEnumerator.h"
#include "GpuIdentity.h"
#include "TestHome.h"

namespace {

class FakeEnumerator : public GpuAdapterEnumerator {
public:
    bool enumerate(QVector<GpuAdapter>& found) override {
        ++calls;
        found = adapters;
        return succeeds;
    }
    bool succeeds{true};
    QVector<GpuAdapter> adapters;
    int calls{0};
};

GpuAdapter adapter(const QString& description, const QVector<bool>& outputsOnDesktop) {
    GpuAdapter result;
    result.description = description;
    result.dedicatedVideoMemory = (std::uint64_t(description.size()) << 20) + 5;
    for (bool onDesktop : outputsOnDesktop) {
        GpuOutput output;
        output.deviceName = "OUT" + QString::number(result.outputs.size());
        output.attachedToDesktop = onDesktop;
        result.outputs.append(output);
    }
    return result;
}

void verifyChosen(GpuAdapterEnumerator& enumerator, const QString& name, const QString& driver,
                  std::uint64_t memoryMB) {
    GpuIdentity identity;
    identity.query(enumerator);
    QVERIFY(identity.isValid);
    QCOMPARE(identity.name, name);
    QCOMPARE(identity.driver, driver);
    QCOMPARE(identity.dedicatedMemoryMB, memoryMB);
}

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

using Adapters = QVector<GpuAdapter>;
Q_DECLARE_METATYPE(Adapters)

class GpuIdentityTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void choosesFirstDesktopAdapter_data();
    void choosesFirstDesktopAdapter();
    void logsAdaptersAndDriverVersion();
    void failedQueryIsNotRetried();
    void driverVersionFromGl_data();
    void driverVersionFromGl();
    void readsDrmDevices();
    void drmGarbageAndMissingFiles();
    void withoutDrmDevices();
    void processWideRecord();
};

void GpuIdentityTests::initTestCase() {
    QLoggingCategory::setFilterRules("zorb.shared.debug=true");
}

void GpuIdentityTests::choosesFirstDesktopAdapter_data() {
    QTest::addColumn<Adapters>("adapters");
    QTest::addColumn<QString>("expected"); // empty: none chosen
    QTest::newRow("render-only first") << Adapters{adapter("render", {}), adapter("display", {false, true})}
                                       << "display";
    QTest::newRow("detached outputs only") << Adapters{adapter("detached", {false, false})} << "";
    QTest::newRow("first of two") << Adapters{adapter("one", {true}), adapter("two", {true})} << "one";
    QTest::newRow("detached before desktop")
        << Adapters{adapter("detached", {false}), adapter("render", {}), adapter("desk", {true})} << "desk";
    QTest::newRow("no adapters") << Adapters{} << "";
}

void GpuIdentityTests::choosesFirstDesktopAdapter() {
    QFETCH(Adapters, adapters);
    QFETCH(QString, expected);
    FakeEnumerator enumerator;
    enumerator.adapters = adapters;
    GpuIdentity identity;
    identity.query(enumerator);
    QVERIFY(identity.isQueried);
    QCOMPARE(identity.isValid, !expected.isEmpty());
    QCOMPARE(identity.name, expected);
    QCOMPARE(identity.dedicatedMemoryMB, std::uint64_t(expected.size()));
    QCOMPARE(identity.driver.isEmpty(), expected.isEmpty());
}

void GpuIdentityTests::logsAdaptersAndDriverVersion() {
    FakeEnumerator enumerator;
    GpuAdapter first = adapter("Render Only", {});
    GpuAdapter second = adapter("Some GPU", {true});
    second.driverVersion = (27ull << 48) | (14ull << 32) | (11ull << 16) | 3690ull;
    second.outputs[0].deviceName = "DP-1";
    second.outputs[0].left = -10;
    second.outputs[0].right = 1910;
    second.outputs[0].bottom = 1080;
    enumerator.adapters = {first, second};
    QTest::ignoreMessage(QtDebugMsg, "Found adapter: Render Only Driver version: 0.0.0.0");
    QTest::ignoreMessage(QtDebugMsg, "Found adapter: Some GPU Driver version: 27.14.11.3690");
    QTest::ignoreMessage(QtDebugMsg, "    Found output: DP-1 desktop: true Rect [ l= -10 r= 1910 b= 1080 t= 0 ]");
    GpuIdentity identity;
    identity.query(enumerator);
    QCOMPARE(identity.driver, QString("27.14.11.3690"));
    QCOMPARE(GpuIdentity::formatDriverVersion(~0ull), QString("65535.65535.65535.65535"));
}

void GpuIdentityTests::failedQueryIsNotRetried() {
    FakeEnumerator enumerator;
    enumerator.succeeds = false;
    GpuIdentity identity;
    QTest::ignoreMessage(QtDebugMsg, "Unable to enumerate graphics adapters");
    identity.query(enumerator);
    enumerator.succeeds = true;
    enumerator.adapters = {adapter("late", {true})};
    QCOMPARE(&identity.query(enumerator), &identity);
    QCOMPARE(enumerator.calls, 1);
    QVERIFY(identity.isQueried);
    QVERIFY(!identity.isValid);
    QVERIFY(identity.name.isEmpty() && identity.driver.isEmpty());
    QCOMPARE(identity.dedicatedMemoryMB, std::uint64_t(0));
}

void GpuIdentityTests::driverVersionFromGl_data() {
    QTest::addColumn<QString>("glVersion");
    QTest::addColumn<QString>("expected");
    QTest::newRow("mesa") << "4.5 (Core Profile) Mesa 22.3.6"
                          << "22.3.6.0";
    QTest::newRow("nvidia") << "4.6.0 NVIDIA 535.104.05"
                            << "535.104.5.0";
    QTest::newRow("suffix") << "3.1 Mesa 23.0.0-devel (git-abc)"
                            << "23.0.0.0";
    QTest::newRow("five parts") << "4.6 Driver 1.2.3.4.5"
                                << "1.2.3.4";
    QTest::newRow("oversized part") << "4.6 Driver 99999.1"
                                    << "65535.1.0.0";
    QTest::newRow("gl version only") << "4.5"
                                     << "0.0.0.0";
    QTest::newRow("empty") << ""
                           << "0.0.0.0";
}

void GpuIdentityTests::driverVersionFromGl() {
    QFETCH(QString, glVersion);
    QFETCH(QString, expected);
    QCOMPARE(GpuIdentity::formatDriverVersion(DrmGpuAdapterEnumerator::driverVersionFromGlVersion(glVersion)),
             expected);
}

void GpuIdentityTests::readsDrmDevices() {
    QTemporaryDir drm;
    const QString root = drm.path();
    // A render-only card first; the display card's vendor is the one the GL context names.
    writeFile(root + "/card0/device/vendor", "0x8086\n");
    writeFile(root + "/card0/device/device", "0x3e92\n");
    writeFile(root + "/card1/device/vendor", "0x1002\n");
    writeFile(root + "/card1/device/device", "0x67df\n");
    writeFile(root + "/card1/device/mem_info_vram_total", "8589934592\n");
    writeFile(root + "/card1-DP-1/status", "connected\n");
    writeFile(root + "/card1-DP-1/enabled", "enabled\n");
    writeFile(root + "/card1-DP-1/modes", "2560x1440\n1920x1080\n");
    writeFile(root + "/card1-HDMI-A-1/status", "disconnected\n");
    writeFile(root + "/card1-HDMI-A-1/enabled", "disabled\n");
    writeFile(root + "/renderD128/dev", "226:128\n");
    writeFile(root + "/version", "drm 1.1.0 20060810\n");

    DrmGpuAdapterEnumerator enumerator(root, "AMD", "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6)",
                                       "4.6 (Core Profile) Mesa 22.3.6");
    QVector<GpuAdapter> adapters;
    QVERIFY(enumerator.enumerate(adapters));
    QCOMPARE(adapters.size(), 2);
    QCOMPARE(adapters[0].description, QString("Intel device 0x3e92"));
    QVERIFY(adapters[0].outputs.isEmpty());
    QCOMPARE(adapters[0].dedicatedVideoMemory, std::uint64_t(0));
    QCOMPARE(adapters[1].outputs.size(), 2);
    QCOMPARE(adapters[1].outputs[0].deviceName, QString("DP-1"));
    QVERIFY(adapters[1].outputs[0].attachedToDesktop);
    QCOMPARE(adapters[1].outputs[0].right, 2560);
    QCOMPARE(adapters[1].outputs[0].bottom, 1440);
    QVERIFY(!adapters[1].outputs[1].attachedToDesktop);

    verifyChosen(enumerator, "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6)", "22.3.6.0", 8192);
}

void GpuIdentityTests::drmGarbageAndMissingFiles() {
    QTemporaryDir drm;
    const QString root = drm.path();
    writeFile(root + "/card2/device/vendor", "zzz");
    writeFile(root + "/card2/device/mem_info_vram_total", "-5");
    QDir().mkpath(root + "/card2-DP-1/status"); // unreadable as a file
    writeFile(root + "/card2-DP-1/enabled", "enabled");
    writeFile(root + "/card10/device/vendor", "0x10de");
    writeFile(root + "/card10/device/mem_info_vram_total", "99999999999999999999999999");
    writeFile(root + "/card10-HDMI-A-1/status", "connected");
    writeFile(root + "/card10-HDMI-A-1/enabled", "enabled");
    writeFile(root + "/card10-HDMI-A-1/modes", "\xff\xfe garbage");
    QDir().mkpath(root + "/card3"); // no device at all

    DrmGpuAdapterEnumerator enumerator(root, "Mesa/X.org", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 Mesa 22.3.6");
    QVector<GpuAdapter> adapters;
    QVERIFY(enumerator.enumerate(adapters));
    QCOMPARE(adapters.size(), 3);
    QCOMPARE(adapters[0].description, QString("Unknown device"));
    QCOMPARE(adapters[0].dedicatedVideoMemory, std::uint64_t(0));
    QVERIFY(!adapters[0].outputs.value(0).attachedToDesktop);
    QCOMPARE(adapters[1].description, QString("Unknown device"));
    // Ordered by card number; the GL renderer names no card, so the card keeps its ids.
    QCOMPARE(adapters[2].description, QString("NVIDIA device 0x0000"));
    QCOMPARE(adapters[2].dedicatedVideoMemory, std::uint64_t(0));
    QVERIFY(adapters[2].outputs.value(0).attachedToDesktop);
    QCOMPARE(adapters[2].outputs.value(0).right, 0);

    verifyChosen(enumerator, "NVIDIA device 0x0000", "0.0.0.0", 0);
}

void GpuIdentityTests::withoutDrmDevices() {
    QTemporaryDir empty;
    const QString missing = empty.filePath("no-drm");
    {
        DrmGpuAdapterEnumerator enumerator(missing, QString(), QString(), QString());
        GpuIdentity identity;
        QTest::ignoreMessage(QtDebugMsg, "Unable to enumerate graphics adapters");
        QVERIFY(!identity.query(enumerator).isValid);
    }
    for (const QString& root : {missing, empty.path()}) {
        DrmGpuAdapterEnumerator enumerator(root, "Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 Mesa 22.3.6");
        verifyChosen(enumerator, "llvmpipe (LLVM 15.0.6, 256 bits)", "22.3.6.0", 0);
    }
}

void GpuIdentityTests::processWideRecord() {
    GpuIdentity& first = GpuIdentity::queryGpuAdapters("Mesa", "llvmpipe", "4.5 Mesa 22.3.6");
    QVERIFY(first.isQueried);
    QCOMPARE(&GpuIdentity::queryGpuAdapters(QString(), QString()), &first);
}

ZORB_TEST_MAIN(GpuIdentityTests)
#include "GpuIdentityTests.moc"
