#include <cstring>
#include <limits>
#include <numeric>

#include <QtTest/QtTest>

#include "LogCapture.h"
#include "TestHome.h"
#include "gpu/BufferView.h"
#include "gpu/Format.h"

#if defined(__SANITIZE_ADDRESS__)
// A refused huge allocation must come back as null here, as it does without the sanitizer.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

using gpu::Buffer;
using gpu::Element;

namespace {

std::vector<uint8_t> counting(size_t size) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), uint8_t(1));
    return bytes;
}

std::vector<gpu::Size> marked(Buffer::PageManager pages) {
    return pages.getMarkedPages(Buffer::DIRTY, false);
}

} // namespace

class BufferTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void elementSizes_data();
    void elementSizes();
    void elementOutOfRange();
    void markRegion_data();
    void markRegion();
    void sysmemSetSubData();
    void resizeKeepsCapacity();
    void failedAllocationKeepsEnd();
    void writersMarkTheirPages();
    void markedPagesWithoutClearing();
    void updateCarriesDirtyPages();
    void emptyUpdateStillSizesRenderCopy();
    void transferBlocksMergeRuns();
    void flushCopiesAtOnce();
    void statistics();
    void bufferViews();
};

void BufferTests::elementSizes_data() {
    QTest::addColumn<uint>("value");
    QTest::addColumn<uint>("size");
    QTest::addColumn<uint>("semantic");
    QTest::addColumn<uint>("dimension");
    QTest::addColumn<uint>("type");
    QTest::newRow("rgba8") << 0x6983u << 4u << uint(gpu::RGBA) << uint(gpu::VEC4) << uint(gpu::NORM_U8);
    QTest::newRow("float rgba") << 0x0183u << 16u << uint(gpu::RGBA) << uint(gpu::VEC4) << uint(gpu::F32);
    QTest::newRow("bc3 block") << 0x8396u << 16u << uint(gpu::COMPRESSED_BC3_SRGBA) << uint(gpu::BLOCK_4X4)
                               << uint(gpu::BLOCK_COMPRESSED);
    QTest::newRow("bc1 block") << 0x8394u << 8u << uint(gpu::COMPRESSED_BC1_SRGB) << uint(gpu::BLOCK_4X4)
                               << uint(gpu::BLOCK_COMPRESSED);
    QTest::newRow("eac xy signed") << 0x83A4u << 16u << uint(gpu::COMPRESSED_EAC_XY_SIGNED) << uint(gpu::BLOCK_4X4)
                                   << uint(gpu::BLOCK_COMPRESSED);
    QTest::newRow("depth24 stencil8") << 0x100Eu << 4u << uint(gpu::DEPTH_STENCIL) << uint(gpu::SCALAR)
                                      << uint(gpu::U32);
    QTest::newRow("index16") << 0x280Au << 2u << uint(gpu::INDEX) << uint(gpu::SCALAR) << uint(gpu::U16);
    QTest::newRow("part") << 0x118Bu << 16u << uint(gpu::PART) << uint(gpu::VEC4) << uint(gpu::U32);
    QTest::newRow("xyzw 10-10-10-2") << 0x7987u << 4u << uint(gpu::XYZW) << uint(gpu::VEC4)
                                     << uint(gpu::NORM_I10_10_10_2);
    QTest::newRow("mat4") << uint(Element(gpu::MAT4, gpu::F32, gpu::UNIFORM).getRaw()) << 64u << uint(gpu::UNIFORM)
                          << uint(gpu::MAT4) << uint(gpu::F32);
    QTest::newRow("default view") << 0x3800u << 1u << 0u << uint(gpu::SCALAR) << uint(gpu::U8);
}

void BufferTests::elementSizes() {
    QFETCH(uint, value);
    QFETCH(uint, size);
    QFETCH(uint, semantic);
    QFETCH(uint, dimension);
    QFETCH(uint, type);
    const Element element = Element::fromValue(uint16_t(value));
    QCOMPARE(uint(element.getSize()), size);
    QCOMPARE(uint(element.getSemantic()), semantic);
    QCOMPARE(uint(element.getDimension()), dimension);
    QCOMPARE(uint(element.getType()), type);
    // Packing the fields gives the stored value back.
    QCOMPARE(uint(Element(dimension, type, semantic).getRaw()), value);
}

void BufferTests::elementOutOfRange() {
    zorb::test::LogCapture log;
    const Element badType(uint32_t(gpu::SCALAR), 17u, uint32_t(gpu::RGBA));
    const Element badSemantic(uint32_t(gpu::SCALAR), uint32_t(gpu::U8), 46u);
    const Element badDimension(8u, uint32_t(gpu::U8), uint32_t(gpu::RGBA));
    QCOMPARE(log.texts("zorb.gpu").size(), 3);
    QVERIFY(!badType.isValid() && !badSemantic.isValid() && !badDimension.isValid());
    QCOMPARE(badType.getSize(), 0u);
    QCOMPARE(badSemantic.getSize(), 0u);
    QCOMPARE(badDimension.getSize(), 0u);
    // A stored value with fields outside the tables reads as size 0, never past a table.
    QCOMPARE(Element::fromValue(0xFFFF).getSize(), 0u);
    QVERIFY(Element::fromValue(0x6983).isValid());
}

void BufferTests::markRegion_data() {
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<QVector<quint64>>("pages");
    QTest::newRow("spans into the next page") << quint64(100) << quint64(5000) << QVector<quint64>{0, 1};
    QTest::newRow("two bytes across a boundary") << quint64(4095) << quint64(2) << QVector<quint64>{0, 1};
    QTest::newRow("exactly one page") << quint64(0) << quint64(4096) << QVector<quint64>{0};
    QTest::newRow("one byte") << quint64(8191) << quint64(1) << QVector<quint64>{1};
    QTest::newRow("nothing") << quint64(10) << quint64(0) << QVector<quint64>{};
    QTest::newRow("cut at the last page") << quint64(4096 * 3) << quint64(1 << 20) << QVector<quint64>{3};
    QTest::newRow("past every page") << quint64(1) << std::numeric_limits<quint64>::max()
                                     << QVector<quint64>{0, 1, 2, 3};
    QTest::newRow("offset past the pages") << std::numeric_limits<quint64>::max() << quint64(10) << QVector<quint64>{};
}

void BufferTests::markRegion() {
    QFETCH(quint64, offset);
    QFETCH(quint64, size);
    QFETCH(QVector<quint64>, pages);
    Buffer::PageManager manager(4096);
    QCOMPARE(manager.accommodate(4 * 4096 - 7), gpu::Size(4 * 4096));
    manager.markRegion(offset, size);
    const auto found = marked(manager);
    QCOMPARE(QVector<quint64>(found.begin(), found.end()), pages);
    QCOMPARE(manager.hasFlags(Buffer::DIRTY), !pages.isEmpty());
}

void BufferTests::sysmemSetSubData() {
    Buffer::Sysmem sysmem;
    const auto bytes = counting(64);
    QCOMPARE(sysmem.setSubData(0, 4, bytes.data()), gpu::Size(0)); // no allocation yet
    QCOMPARE(sysmem.allocate(64), gpu::Size(64));
    const gpu::Stamp stamp = sysmem.getStamp();
    QCOMPARE(sysmem.setSubData(60, 4, bytes.data()), gpu::Size(4));
    QCOMPARE(sysmem.setSubData(60, 5, bytes.data()), gpu::Size(0));
    QCOMPARE(sysmem.setSubData(0, 0, bytes.data()), gpu::Size(0));
    QCOMPARE(sysmem.setSubData(0, 4, nullptr), gpu::Size(0));
    QCOMPARE(sysmem.setSubData(std::numeric_limits<gpu::Size>::max(), 2, bytes.data()), gpu::Size(0));
    QCOMPARE(sysmem.getStamp(), stamp);
    QCOMPARE(sysmem.readData()[60], uint8_t(1));
    // Growing keeps the old bytes.
    QCOMPARE(sysmem.allocate(128), gpu::Size(128));
    QCOMPARE(sysmem.readData()[63], uint8_t(4));
    QCOMPARE(sysmem.getStamp(), stamp + 1);
}

void BufferTests::resizeKeepsCapacity() {
    const gpu::Size bytesBefore = Buffer::getBufferCPUMemSize();
    Buffer buffer(4096);
    QCOMPARE(buffer.resize(5000), gpu::Size(5000));
    QCOMPARE(buffer.getCapacity(), gpu::Size(8192));
    QCOMPARE(Buffer::getBufferCPUMemSize(), bytesBefore + 8192);
    QCOMPARE(buffer.resize(10), gpu::Size(10));
    QCOMPARE(buffer.getCapacity(), gpu::Size(8192));
    QCOMPARE(Buffer::getBufferCPUMemSize(), bytesBefore + 8192);
    // Appends within the capacity don't reallocate.
    const auto bytes = counting(100);
    const gpu::Stamp stamp = buffer.getPages().getPageCount();
    QCOMPARE(buffer.append(100, bytes.data()), gpu::Size(110));
    QCOMPARE(gpu::Stamp(buffer.getPages().getPageCount()), stamp);
}

void BufferTests::failedAllocationKeepsEnd() {
    const auto bytes = counting(16);
    Buffer buffer(16, bytes.data(), 4096);
    zorb::test::LogCapture log;
    const gpu::Size huge = gpu::Size(1) << 60;
    QCOMPARE(buffer.resize(huge), gpu::Size(16));
    QCOMPARE(buffer.getSize(), gpu::Size(16));
    QCOMPARE(buffer.getCapacity(), gpu::Size(4096));
    QCOMPARE(buffer.setData(huge, bytes.data()), gpu::Size(16));
    QCOMPARE(buffer.append(huge, bytes.data()), gpu::Size(16));
    // A size whose page rounding overflows 64 bits.
    QCOMPARE(buffer.resize(std::numeric_limits<gpu::Size>::max()), gpu::Size(16));
    QCOMPARE(buffer.append(std::numeric_limits<gpu::Size>::max() - 8, bytes.data()), gpu::Size(16));
    QCOMPARE(buffer.getPages().getPageCount(), gpu::Size(1));
    QVERIFY(!log.texts("zorb.gpu").isEmpty());
    QVERIFY(log.texts("zorb.gpu").first().startsWith("Buffer::Sysmem::allocate() : Can't allocate"));
    // The bytes are untouched and the buffer still works.
    QCOMPARE(std::memcmp(buffer.getData(), bytes.data(), 16), 0);
    QCOMPARE(buffer.append(4, bytes.data()), gpu::Size(20));
}

void BufferTests::writersMarkTheirPages() {
    Buffer buffer(64);
    const auto bytes = counting(256);
    QCOMPARE(buffer.setData(256, bytes.data()), gpu::Size(256));
    QCOMPARE(marked(buffer.getPages()), (std::vector<gpu::Size>{0, 1, 2, 3}));
    buffer.getUpdate();
    QCOMPARE(buffer.setSubData(64, 65, bytes.data()), gpu::Size(65));
    QCOMPARE(marked(buffer.getPages()), (std::vector<gpu::Size>{1, 2}));
    buffer.getUpdate();
    QCOMPARE(buffer.setSubData(200, 57, bytes.data()), gpu::Size(0)); // one byte past the capacity
    QVERIFY(!buffer.isDirty());
    QCOMPARE(buffer.append(10, bytes.data()), gpu::Size(266));
    QCOMPARE(marked(buffer.getPages()), (std::vector<gpu::Size>{4}));
    // A null source sizes without copying or marking.
    Buffer unset(100, nullptr, 64);
    QCOMPARE(unset.getSize(), gpu::Size(100));
    QVERIFY(!unset.isDirty());
    // Direct writers mark what they touched; past the pages is cut and logged.
    zorb::test::LogCapture log;
    unset.markDirty(0, 0);
    QVERIFY(!unset.isDirty());
    unset.markDirty(100, 1000);
    QCOMPARE(marked(unset.getPages()), (std::vector<gpu::Size>{1}));
    QCOMPARE(log.texts("zorb.gpu").size(), 1);
}

void BufferTests::markedPagesWithoutClearing() {
    Buffer::PageManager pages(16);
    pages.accommodate(64);
    pages.markPage(1);
    pages.markPage(3);
    QCOMPARE(pages.getMarkedPages(Buffer::DIRTY, false), (std::vector<gpu::Size>{1, 3}));
    QVERIFY(!pages.hasFlags(Buffer::DIRTY));
    QCOMPARE(pages.getPageFlags(1), uint8_t(Buffer::DIRTY));
    // With the summary consumed nothing more is reported, though the pages keep their bits.
    QVERIFY(pages.getMarkedPages(Buffer::DIRTY, false).empty());
}

void BufferTests::updateCarriesDirtyPages() {
    Buffer buffer(16);
    const auto bytes = counting(64);
    buffer.setData(64, bytes.data());
    buffer.getUpdate().apply();
    const uint8_t patch[3] = {200, 201, 202};
    buffer.setSubData(35, 3, patch);
    const Buffer::Update update = buffer.getUpdate();
    QCOMPARE(update.dirtyPages, (std::vector<gpu::Size>{2}));
    QCOMPARE(update.dirtyData.size(), size_t(16));
    QCOMPARE(update.updateNumber, gpu::Size(2));
    QCOMPARE(update.size, gpu::Size(64));
    QVERIFY(!buffer.isDirty());
    // Bytes written after the snapshot wait for the next update.
    buffer.setSubData(0, 1, patch);
    update.apply();
    QCOMPARE(buffer.getUpdatesApplied(), gpu::Size(2));
    const uint8_t* render = buffer.getRenderSysmem().readData();
    QCOMPARE(render[35], uint8_t(200));
    QCOMPARE(render[37], uint8_t(202));
    QCOMPARE(render[0], uint8_t(1));
    QCOMPARE(render[63], uint8_t(64));
}

void BufferTests::emptyUpdateStillSizesRenderCopy() {
    Buffer buffer(4096);
    buffer.resize(10000);
    const Buffer::Update update = buffer.getUpdate();
    QVERIFY(update.dirtyPages.empty());
    QVERIFY(update.dirtyData.empty());
    update.apply();
    QCOMPARE(buffer.getRenderSysmem().getSize(), gpu::Size(12288));
    QCOMPARE(buffer.getRenderPages().getPageCount(), gpu::Size(3));
}

void BufferTests::transferBlocksMergeRuns() {
    Buffer buffer(8);
    const auto bytes = counting(80);
    buffer.setData(80, bytes.data());
    buffer.getUpdate().apply();
    gpu::Size offset = 0, size = 0, page = 0;
    QVERIFY(buffer.getNextTransferBlock(offset, size, page));
    QCOMPARE(offset, gpu::Size(0));
    QCOMPARE(size, gpu::Size(80));
    QVERIFY(!buffer.getNextTransferBlock(offset, size, page));

    // Pages 1-2, 5 and 9 dirty: three runs, each once.
    buffer.setSubData(8, 16, bytes.data());
    buffer.setSubData(40, 1, bytes.data());
    buffer.setSubData(79, 1, bytes.data());
    buffer.getUpdate().apply();
    std::vector<std::pair<gpu::Size, gpu::Size>> runs;
    page = 0;
    while (buffer.getNextTransferBlock(offset, size, page)) {
        runs.emplace_back(offset, size);
    }
    QCOMPARE(runs, (std::vector<std::pair<gpu::Size, gpu::Size>>{{8, 16}, {40, 8}, {72, 8}}));
    page = 0;
    QVERIFY(!buffer.getNextTransferBlock(offset, size, page));
}

void BufferTests::flushCopiesAtOnce() {
    Buffer buffer(16);
    const auto bytes = counting(40);
    buffer.setData(40, bytes.data());
    buffer.flush();
    QVERIFY(!buffer.isDirty());
    QCOMPARE(buffer.getUpdatesProduced(), gpu::Size(1));
    QCOMPARE(buffer.getUpdatesApplied(), gpu::Size(1));
    QCOMPARE(std::memcmp(buffer.getRenderSysmem().readData(), bytes.data(), 40), 0);
    // The render pages took the marks before they were consumed, for the backend to upload.
    gpu::Size offset = 0, size = 0, page = 0;
    QVERIFY(buffer.getNextTransferBlock(offset, size, page));
    QCOMPARE(size, gpu::Size(48));
}

void BufferTests::statistics() {
    const int32_t count = Buffer::getBufferCount();
    const gpu::Size bytes = Buffer::getBufferCPUMemSize();
    {
        Buffer a(100, nullptr, 64);
        Buffer b;
        QCOMPARE(Buffer::getBufferCount(), count + 2);
        QCOMPARE(Buffer::getBufferCPUMemSize(), bytes + 128);
    }
    QCOMPARE(Buffer::getBufferCount(), count);
    QCOMPARE(Buffer::getBufferCPUMemSize(), bytes);
}

void BufferTests::bufferViews() {
    const gpu::BufferView defaults;
    QCOMPARE(defaults._element.getRaw(), uint16_t(0x3800));
    QCOMPARE(defaults._stride, uint16_t(1));
    QCOMPARE(defaults._size, gpu::Size(0));
    const gpu::BufferView empty(gpu::BufferPointer(), Element::VEC3F_XYZ);
    QCOMPARE(empty._size, gpu::Size(0));
    QCOMPARE(empty._stride, uint16_t(12));
    auto buffer = std::make_shared<Buffer>(48, nullptr);
    const gpu::BufferView whole(buffer, Element::VEC4F_XYZW);
    QCOMPARE(whole._size, gpu::Size(48));
    QCOMPARE(whole._stride, uint16_t(16));
    const gpu::BufferView window(buffer, 8, 16, 20, Element::VEC2F_UV);
    QCOMPARE(window._offset, gpu::Size(8));
    QCOMPARE(window._stride, uint16_t(20));
}

ZORB_TEST_MAIN(BufferTests)
#include "BufferTests.moc"
