// Resource buffers on a real context: a shader reads the bound buffer on both versions, follows a
// resized buffer, and a buffer without a GL buffer leaves its slot empty.

#include "gl/Config.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include "GLTestTarget.h"
#include "TestHome.h"
#include "gpu/Batch.h"
#include "gpu/Buffer.h"
#include "gpu/Pipeline.h"
#include "gpu/Shader.h"
#include "gpu/State.h"

using namespace gpu;
using GLBackend = gpu::gl::GLBackend;

namespace {

constexpr int SIZE = 64;
// Vertex shader 24 draws the edges of one box per item read from resource buffer 0 (a corner, then
// the dimensions); pixel shader 31 paints the colour it was given.
constexpr uint32_t BOX_VERTEX = 24;
constexpr uint32_t BOX_PIXEL = 31;

template <typename Base>
class Made : public MadeBackend<Base> {
public:
    const BufferPointer& resourceBuffer(uint32_t slot) const { return this->_resource.buffers[slot]; }
};

BufferPointer resourceBuffer(const GLBackend& backend, uint32_t slot) {
    if (const auto* made = dynamic_cast<const Made<gl45::GL45Backend>*>(&backend)) {
        return made->resourceBuffer(slot);
    }
    return dynamic_cast<const Made<gl41::GL41Backend>&>(backend).resourceBuffer(slot);
}

// A clip-space x or y on the centre of a pixel column or row of the target.
float pixelCentre(int pixel) {
    return (float(pixel) + 0.5f) / float(SIZE) * 2.0f - 1.0f;
}

// Flat boxes from a corner pixel, size pixels wide and high; a record is (id, corner), then dimensions.
std::vector<glm::vec4> boxes(std::initializer_list<std::pair<int, int>> corners, int size) {
    std::vector<glm::vec4> records;
    for (const auto& corner : corners) {
        records.emplace_back(0.0f, pixelCentre(corner.first), pixelCentre(corner.second), 0.0f);
        records.emplace_back(2.0f * size / SIZE, 2.0f * size / SIZE, 0.0f, 0.0f);
    }
    return records;
}

void setRecords(Buffer& buffer, const std::vector<glm::vec4>& records) {
    buffer.setData(Size(records.size() * sizeof(glm::vec4)), reinterpret_cast<const Byte*>(records.data()));
    buffer.getUpdate().apply();
}

bool red(const QImage& image, int x, int y) {
    return image.pixel(x, y) == qRgb(255, 0, 0);
}

} // namespace

class GLResourceBufferTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void shaderReadsBuffer_data();
    void shaderReadsBuffer();
    void bufferWithoutMirrorReleasesSlot_data();
    void bufferWithoutMirrorReleasesSlot();

private:
    QImage drawBoxes(GLBackend& backend, const PipelinePointer& pipeline, const BufferPointer& items, uint32_t count);

    GLTestTarget _target;
    BufferPointer _color;
};

void GLResourceBufferTests::initTestCase() {
    if (!GLTestTarget::available()) {
        QSKIP("No OpenGL 4.1 context can be made here");
    }
    QVERIFY(_target.open(SIZE));
    // Colour-wheel position 0: red.
    const glm::vec4 color(0.0f);
    _color = std::make_shared<Buffer>(Size(sizeof(color)), reinterpret_cast<const Byte*>(&color));
    _color->getUpdate().apply();
}

void GLResourceBufferTests::init() {
    GLTestTarget::clearErrors();
}

void GLResourceBufferTests::cleanup() {
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
}

QImage GLResourceBufferTests::drawBoxes(GLBackend& backend, const PipelinePointer& pipeline, const BufferPointer& items,
                                        uint32_t count) {
    _target.bind();
    backend.syncCache();
    Batch batch("boxes");
    batch.setViewportTransform(glm::ivec4(0, 0, SIZE, SIZE));
    batch.clearColorFramebuffer(1, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    batch.setPipeline(pipeline);
    batch.setViewTransform(Transform());
    batch.setProjectionTransform(glm::mat4(1.0f));
    batch.setModelTransform(Transform());
    batch.setUniformBuffer(0, _color, 0, sizeof(glm::vec4));
    batch.setResourceBuffer(0, items);
    batch.draw(LINES, 24 * count);
    backend.render(batch);
    QImage image(SIZE, SIZE, QImage::Format_ARGB32);
    backend.downloadFramebuffer(nullptr, glm::ivec4(0, 0, SIZE, SIZE), image);
    return image.mirrored();
}

void GLResourceBufferTests::shaderReadsBuffer_data() {
    QTest::addColumn<bool>("gl45");
    QTest::newRow("4.1") << false;
    QTest::newRow("4.5") << true;
}

void GLResourceBufferTests::shaderReadsBuffer() {
    QFETCH(bool, gl45);
    auto backend = makeTestBackend<Made>(gl45);
    // A program keeps the GL objects of the first backend that compiled it: one per backend.
    const auto pipeline =
        Pipeline::create(Shader::createProgram(Shader::createVertex(BOX_VERTEX), Shader::createPixel(BOX_PIXEL)),
                         std::make_shared<State>());
    auto items = std::make_shared<Buffer>();
    setRecords(*items, boxes({{16, 16}}, 32));
    QImage image = drawBoxes(*backend, pipeline, items, 1);
    image.save(QDir::temp().filePath(QStringLiteral("gpu-gl-resource-buffer-%1.png").arg(backend->getName())));
    // Image rows run top-down: row 63 - y.
    QVERIFY(red(image, 16, SIZE - 1 - 32));
    QVERIFY(red(image, 48, SIZE - 1 - 32));
    QVERIFY(red(image, 32, SIZE - 1 - 16));
    QVERIFY(red(image, 32, SIZE - 1 - 48));
    QVERIFY(!red(image, 32, SIZE - 1 - 32));

    // Grown past its first page, the buffer gets a new GL buffer: the same slot must show the new
    // contents, not the released buffer's.
    auto grown = boxes({{4, 4}, {40, 40}}, 8);
    grown.resize(Buffer::DEFAULT_PAGE_SIZE / sizeof(glm::vec4) * 2);
    setRecords(*items, grown);
    image = drawBoxes(*backend, pipeline, items, 2);
    QVERIFY(red(image, 4, SIZE - 1 - 8));
    QVERIFY(red(image, 40, SIZE - 1 - 44));
    QVERIFY(!red(image, 16, SIZE - 1 - 32));
    QCOMPARE(resourceBuffer(*backend, 0), items);
    backend->recycle();
    backend->recycle();
    backend->shutdown();
}

void GLResourceBufferTests::bufferWithoutMirrorReleasesSlot_data() {
    QTest::addColumn<bool>("gl45");
    QTest::newRow("4.1") << false;
    QTest::newRow("4.5") << true;
}

void GLResourceBufferTests::bufferWithoutMirrorReleasesSlot() {
    QFETCH(bool, gl45);
    auto backend = makeTestBackend<Made>(gl45);
    const auto boundName = [&] {
        GLint name = 0;
        if (gl45) {
            glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 3, &name);
        } else {
            glActiveTexture(GL_TEXTURE0 + 35 + 3);
            glGetIntegerv(GL_TEXTURE_BINDING_BUFFER, &name);
        }
        return name;
    };
    auto items = std::make_shared<Buffer>();
    setRecords(*items, boxes({{16, 16}}, 32));
    Batch bind("bind");
    bind.setResourceBuffer(3, items);
    backend->render(bind);
    QCOMPARE(resourceBuffer(*backend, 3), items);
    QVERIFY(boundName() != 0);

    // An empty buffer never gets a GL buffer: the slot is let go rather than left on the old one.
    auto empty = std::make_shared<Buffer>();
    Batch rebind("rebind");
    rebind.setResourceBuffer(3, empty);
    backend->render(rebind);
    QVERIFY(!resourceBuffer(*backend, 3));
    QCOMPARE(boundName(), 0);
    backend->shutdown();
}

ZORB_TEST_GUI_MAIN(GLResourceBufferTests)
#include "GLResourceBufferTests.moc"
