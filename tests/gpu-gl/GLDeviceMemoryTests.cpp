#include <QtTest/QtTest>

#include "TestHome.h"
#include "gpu/gl/GLDeviceMemory.h"

using namespace gpu::gl;

Q_DECLARE_METATYPE(gpu::gl::GPUMemoryQueryKind)

namespace {

// A driver that answers each memory query with a fixed value and each read with a scripted error.
struct FakeDriver {
    QMap<uint32_t, int32_t> values{{GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, 1000},
                                   {GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX, 2000},
                                   {GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, 300},
                                   {GL_TEXTURE_FREE_MEMORY_ATI, 700}};
    bool mesa{false};
    QList<uint32_t> errors;
    QList<uint32_t> reads;

    DeviceQueries queries() {
        DeviceQueries result;
        result.getIntegerv = [this](uint32_t name, int32_t* out) {
            reads << name;
            out[0] = values.value(name);
        };
        result.getError = [this] { return errors.isEmpty() ? 0u : errors.takeFirst(); };
        result.rendererInteger = [this](int attribute, uint32_t* value) {
            *value = attribute == GLX_RENDERER_VIDEO_MEMORY_MESA ? 512 : 0;
            return mesa;
        };
        return result;
    }
};

} // namespace

class GLDeviceMemoryTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void memoryByVendor_data();
    void memoryByVendor();
    void probeSwitchesOffFailingQueries();
};

void GLDeviceMemoryTests::memoryByVendor_data() {
    QTest::addColumn<QByteArray>("vendor");
    QTest::addColumn<bool>("mesa");
    QTest::addColumn<GPUMemoryQueryKind>("kind");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<quint64>("dedicated");
    QTest::addColumn<quint64>("free");
    QTest::newRow("nvidia") << QByteArray("NVIDIA Corporation") << true << GPU_MEMORY_NVIDIA << quint64(2000 * 1024)
                            << quint64(1000 * 1024) << quint64(300 * 1024);
    QTest::newRow("nvidia before ati") << QByteArray("ATI and NVIDIA") << false << GPU_MEMORY_NVIDIA
                                       << quint64(2000 * 1024) << quint64(1000 * 1024) << quint64(300 * 1024);
    QTest::newRow("ati: free memory at start") << QByteArray("ATI Technologies Inc.") << true << GPU_MEMORY_ATI
                                               << quint64(700 * 1024) << quint64(700 * 1024) << quint64(700 * 1024);
    QTest::newRow("lower case takes mesa") << QByteArray("nvidia ati") << true << GPU_MEMORY_MESA
                                           << quint64(512) * (1 << 20) << quint64(512) * (1 << 20) << quint64(0);
    QTest::newRow("unknown falls back to the adapter")
        << QByteArray("Acme") << false << GPU_MEMORY_NONE << quint64(64) * (1 << 20) << quint64(64) * (1 << 20)
        << quint64(0);
}

void GLDeviceMemoryTests::memoryByVendor() {
    QFETCH(QByteArray, vendor);
    QFETCH(bool, mesa);
    QFETCH(GPUMemoryQueryKind, kind);
    FakeDriver driver;
    driver.mesa = mesa;
    if (kind == GPU_MEMORY_NONE) {
        QTest::ignoreMessage(QtCriticalMsg,
                             "Don't know how to get memory for OpenGL vendor Acme; renderer R, trying fallback");
    }
    const DeviceMemory memory = queryDeviceMemory(vendor, "R", 64, driver.queries());
    QCOMPARE(memory.kind, kind);
    QTEST(quint64(memory.total), "total");
    QTEST(quint64(memory.dedicated), "dedicated");
    QTEST(quint64(freeDeviceMemory(memory.kind, driver.queries())), "free");
}

void GLDeviceMemoryTests::probeSwitchesOffFailingQueries() {
    FakeDriver driver;
    FreeMemoryProbe probe(driver.queries());
    QCOMPARE(probe.estimate(), quint64(300 * 1024));
    driver.errors << 0x500;
    QCOMPARE(probe.estimate(), quint64(0));
    QVERIFY(!probe.nvidiaUsable());
    // The next call asks the other vendor's query.
    QCOMPARE(probe.estimate(), quint64(700 * 1024));
    driver.errors << 0x500;
    QCOMPARE(probe.estimate(), quint64(0));
    QVERIFY(!probe.atiUsable());
    driver.reads.clear();
    QCOMPARE(probe.estimate(), quint64(0));
    QVERIFY(driver.reads.isEmpty());
}

ZORB_TEST_MAIN(GLDeviceMemoryTests)
#include "GLDeviceMemoryTests.moc"
