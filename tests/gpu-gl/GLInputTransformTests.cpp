#include "gl/Config.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include "GLTestTarget.h"
#include "RegisteredMetaTypes.h"
#include "TestHome.h"
#include "gl/GLHelpers.h"
#include "gl/OffscreenGLCanvas.h"
#include "gpu/Batch.h"
#include "gpu/Pipeline.h"
#include "gpu/Shader.h"
#include "gpu/State.h"
#include "gpu/Stream.h"
#include "gpu/gl41/GL41Backend.h"
#include "gpu/gl45/GL45Backend.h"

using namespace gpu;
using GLBackend = gpu::gl::GLBackend;
using BatchRecorder = std::function<void(Batch&)>;
Q_DECLARE_METATYPE(BatchRecorder)

namespace {

constexpr int SIZE = 64;
// Vertex shader 6 places its position as it is; 3 moves it by the draw's object and the camera.
// Pixel shader 8 paints the colour at uniform location 8.
constexpr uint32_t PLAIN_VERTEX = 6;
constexpr uint32_t TRANSFORM_VERTEX = 3;
constexpr uint32_t COLOR_PIXEL = 8;

// A backend made the way createBackend makes one, with its stage records open to the tests.
template <typename Base>
class Made : public MadeBackend<Base> {
public:
    size_t cameraElements() const { return this->_transform.cameras.size(); }
    size_t drawRecords() const { return this->_transform.drawRecords.size(); }
    GLuint cameraBuffer() const { return this->_transform.cameraBuffer; }
    glm::ivec4 cameraViewport() const { return this->_transform.viewport; }
    glm::vec2 jitterOffset() const { return this->_transform.jitterOffset; }
    int64_t savedOffset(uint32_t slot) const { return this->_transform.savedCameras[slot].cameraBufferOffset; }
    // The view a recorded camera element was built from (eye 0, or the mono camera).
    glm::mat4 recordedView(size_t element) const { return this->_transform.cameras[element][0]._viewInverse; }
};

std::shared_ptr<GLBackend> makeBackend(bool gl45) {
    return makeTestBackend<Made>(gl45);
}

template <typename T>
BufferPointer makeBuffer(const std::vector<T>& values) {
    auto buffer =
        std::make_shared<Buffer>(Size(values.size() * sizeof(T)), reinterpret_cast<const Byte*>(values.data()));
    buffer->getUpdate().apply();
    return buffer;
}

// Axis-aligned quads as two triangles each, in clip space.
std::vector<glm::vec3> quads(std::initializer_list<glm::vec4> rects) {
    std::vector<glm::vec3> result;
    for (const auto& r : rects) {
        const glm::vec3 a(r.x, r.y, 0.0f), b(r.z, r.y, 0.0f), c(r.z, r.w, 0.0f), d(r.x, r.w, 0.0f);
        result.insert(result.end(), {a, b, c, a, c, d});
    }
    return result;
}

Stream::FormatPointer positionFormat() {
    auto format = std::make_shared<Stream::Format>();
    format->setAttribute(Stream::POSITION, 0, Element::fromValue(0x0106));
    return format;
}

PipelinePointer colorPipeline(const ShaderPointer& vertex) {
    return Pipeline::create(Shader::createProgram(vertex, Shader::createPixel(COLOR_PIXEL)), std::make_shared<State>());
}

// "R" where the row at a height is red, "B" where blue, one letter per quarter of the width.
QString quarters(const QImage& image, int y) {
    QString result;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const QRgb pixel = image.pixel(quarter * SIZE / 4 + SIZE / 8, y);
        result += pixel == qRgb(255, 0, 0) ? 'R' : pixel == qRgb(0, 0, 255) ? 'B' : '?';
    }
    return result;
}

bool fuzzyEqual(const glm::mat4& a, const glm::mat4& b) {
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            if (std::abs(a[column][row] - b[column][row]) > 1e-5f) {
                return false;
            }
        }
    }
    return true;
}

QString matrixText(const glm::mat4& matrix) {
    QStringList columns;
    for (int column = 0; column < 4; ++column) {
        columns << QStringLiteral("(%1 %2 %3 %4)")
                       .arg(matrix[column][0])
                       .arg(matrix[column][1])
                       .arg(matrix[column][2])
                       .arg(matrix[column][3]);
    }
    return columns.join(' ');
}

glm::mat4 rotationY(float degrees) {
    return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), glm::vec3(0.0f, 1.0f, 0.0f));
}

glm::mat4 translation(const glm::vec3& offset) {
    return glm::translate(glm::mat4(1.0f), offset);
}

} // namespace

class GLInputTransformTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void indexedMesh_data();
    void indexedMesh();
    void instancedDraw_data();
    void instancedDraw();
    void indirectDraw_data();
    void indirectDraw();
    void drawCounters_data();
    void drawCounters();
    void inputChangesCounted_data();
    void inputChangesCounted();
    void transformMovesObjects_data();
    void transformMovesObjects();
    void cameraElementsPerChange();
    void namedCallReadsEachObject_data();
    void savedCameraCopy_data();
    void stereoViewportAndJitter_data();
    void stereoViewportAndJitter();
    void viewCorrection_data();
    void viewCorrection();
    void savedCameraCopy();
    void namedCallReadsEachObject();

private:
    QImage render(GLBackend& backend, const BatchRecorder& record);

    GLTestTarget _target;
};

void GLInputTransformTests::initTestCase() {
    if (!GLTestTarget::available()) {
        QSKIP("No OpenGL 4.1 context can be made here");
    }
    QVERIFY(_target.open(SIZE));
}

void GLInputTransformTests::init() {
    GLTestTarget::clearErrors();
}

void GLInputTransformTests::cleanup() {
    // Any test that left a GL error behind failed, whatever it checked.
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
}

QImage GLInputTransformTests::render(GLBackend& backend, const BatchRecorder& record) {
    _target.bind();
    backend.syncCache();
    Batch batch("scene");
    batch.setViewportTransform(glm::ivec4(0, 0, SIZE, SIZE));
    batch.clearColorFramebuffer(1, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));
    record(batch);
    backend.render(batch);
    QImage image(SIZE, SIZE, QImage::Format_ARGB32);
    backend.downloadFramebuffer(nullptr, glm::ivec4(0, 0, SIZE, SIZE), image);
    return image.mirrored();
}

void GLInputTransformTests::indexedMesh_data() {
    QTest::addColumn<bool>("gl45");
    QTest::addColumn<bool>("wide");
    QTest::newRow("4.1, 16-bit indices") << false << false;
    QTest::newRow("4.1, 32-bit indices") << false << true;
    QTest::newRow("4.5, 16-bit indices") << true << false;
    QTest::newRow("4.5, 32-bit indices") << true << true;
}

void GLInputTransformTests::indexedMesh() {
    QFETCH(bool, gl45);
    QFETCH(bool, wide);
    auto backend = makeBackend(gl45);
    // Four corners of the left half behind 16 bytes of something else; the index list starts two
    // indices into its buffer and the draw one index further, past three indices that would paint
    // the whole target.
    std::vector<float> raw{7.0f, 7.0f, 7.0f, 7.0f};
    for (const auto& corner : {glm::vec3(-1, -1, 0), glm::vec3(0, -1, 0), glm::vec3(0, 1, 0), glm::vec3(-1, 1, 0),
                               glm::vec3(-3, -1, 0), glm::vec3(3, -1, 0), glm::vec3(0, 3, 0)}) {
        raw.insert(raw.end(), {corner.x, corner.y, corner.z});
    }
    const std::vector<uint32_t> list{4, 5, 6, 4, 5, 6, 0, 1, 2, 0, 2, 3};
    BufferPointer indices;
    if (wide) {
        indices = makeBuffer(list);
    } else {
        indices = makeBuffer(std::vector<uint16_t>(list.begin(), list.end()));
    }
    const Offset indexBytes = wide ? 4 : 2;
    auto pipeline = colorPipeline(Shader::createVertex(PLAIN_VERTEX));
    const QImage image = render(*backend, [&](Batch& batch) {
        batch.setPipeline(pipeline);
        batch._glUniform4f(8, 1.0f, 0.0f, 0.0f, 1.0f);
        batch.setInputFormat(positionFormat());
        batch.setInputBuffer(0, makeBuffer(raw), 16, 12);
        batch.setIndexBuffer(wide ? U32 : U16, indices, 2 * indexBytes);
        batch.drawIndexed(TRIANGLES, 6, 4);
    });
    image.save(QDir::temp().filePath(QStringLiteral("gpu-gl-indexed-%1.png").arg(backend->getName())));
    for (const int y : {1, SIZE / 2, SIZE - 2}) {
        QCOMPARE(quarters(image, y), QString("RRBB"));
    }
    backend->shutdown();
}

void GLInputTransformTests::instancedDraw_data() {
    QTest::addColumn<bool>("gl45");
    QTest::addColumn<bool>("indexed");
    QTest::newRow("4.1") << false << false;
    QTest::newRow("4.1, indexed") << false << true;
    QTest::newRow("4.5") << true << false;
    QTest::newRow("4.5, indexed") << true << true;
}

void GLInputTransformTests::instancedDraw() {
    QFETCH(bool, gl45);
    QFETCH(bool, indexed);
    auto backend = makeBackend(gl45);
    // Each instance is drawn one clip-space unit (half the target) further right.
    shader::Source source = Shader::sourceForId(PLAIN_VERTEX);
    source.replacements["vec4(_inPosition.xyz, 1.0)"] =
        "vec4(_inPosition.xyz + vec3(float(gl_InstanceID), 0.0, 0.0), 1.0)";
    auto pipeline = colorPipeline(Shader::createVertex(source));
    const auto vertices = quads({glm::vec4(-1.0f, -1.0f, -0.5f, 1.0f)});
    const QImage image = render(*backend, [&](Batch& batch) {
        batch.setPipeline(pipeline);
        batch._glUniform4f(8, 1.0f, 0.0f, 0.0f, 1.0f);
        batch.setInputFormat(positionFormat());
        batch.setInputBuffer(0, makeBuffer(vertices), 0, 12);
        if (indexed) {
            batch.setIndexBuffer(U16, makeBuffer(std::vector<uint16_t>{0, 1, 2, 3, 4, 5}), 0);
            batch.drawIndexedInstanced(2, TRIANGLES, 6);
        } else {
            batch.drawInstanced(2, TRIANGLES, 6);
        }
    });
    QCOMPARE(quarters(image, SIZE / 2), QString("RBRB"));
    QCOMPARE(backend->getStats()._DSNumDrawcalls, 2u);
    QCOMPARE(backend->getStats()._DSNumAPIDrawcalls, 1u);
    backend->shutdown();
}

void GLInputTransformTests::indirectDraw_data() {
    QTest::addColumn<bool>("gl45");
    QTest::addColumn<bool>("indexed");
    QTest::addColumn<QString>("expected");
    // 4.1 has no indirect draws: the commands are accepted and draw nothing.
    QTest::newRow("4.1") << false << false << "BBBB";
    QTest::newRow("4.1, indexed") << false << true << "BBBB";
    QTest::newRow("4.5") << true << false << "RBRB";
    QTest::newRow("4.5, indexed") << true << true << "RBRB";
}

void GLInputTransformTests::indirectDraw() {
    QFETCH(bool, gl45);
    QFETCH(bool, indexed);
    QFETCH(QString, expected);
    auto backend = makeBackend(gl45);
    auto pipeline = colorPipeline(Shader::createVertex(PLAIN_VERTEX));
    // Two quads, the first and third quarters, drawn by two records one stride apart; a record of
    // zeros sits before them, where the indirect offset skips it.
    const auto vertices = quads({glm::vec4(-1.0f, -1.0f, -0.5f, 1.0f), glm::vec4(0.0f, -1.0f, 0.5f, 1.0f)});
    std::vector<uint32_t> records;
    if (indexed) {
        // count, instances, first index, base vertex, base instance; padded to 24 bytes.
        records = {0, 0, 0, 0, 0, 0, 6, 1, 0, 0, 0, 0, 6, 1, 0, 6, 0, 0};
    } else {
        // count, instances, first vertex, base instance; padded to 24 bytes.
        records = {0, 0, 0, 0, 0, 0, 6, 1, 0, 0, 0, 0, 6, 1, 6, 0, 0, 0};
    }
    const QImage image = render(*backend, [&](Batch& batch) {
        batch.setPipeline(pipeline);
        batch._glUniform4f(8, 1.0f, 0.0f, 0.0f, 1.0f);
        batch.setInputFormat(positionFormat());
        batch.setInputBuffer(0, makeBuffer(vertices), 0, 12);
        batch.setIndirectBuffer(makeBuffer(records), 24, 24);
        if (indexed) {
            batch.setIndexBuffer(U16, makeBuffer(std::vector<uint16_t>{0, 1, 2, 3, 4, 5}), 0);
            batch.multiDrawIndexedIndirect(2, TRIANGLES);
        } else {
            batch.multiDrawIndirect(2, TRIANGLES);
        }
    });
    QCOMPARE(quarters(image, SIZE / 2), expected);
    QCOMPARE(backend->getStats()._DSNumDrawcalls, gl45 ? 2u : 0u);
    QCOMPARE(backend->getStats()._DSNumAPIDrawcalls, gl45 ? 1u : 0u);
    backend->shutdown();
}

void GLInputTransformTests::drawCounters_data() {
    QTest::addColumn<bool>("gl45");
    QTest::addColumn<bool>("stereo");
    QTest::addColumn<BatchRecorder>("draw");
    QTest::addColumn<uint>("apiCalls");
    QTest::addColumn<uint>("draws");
    QTest::addColumn<uint>("triangles");
    const BatchRecorder three = [](Batch& b) { b.draw(TRIANGLES, 3); };
    // 35 / 3 and 70 / 3: the product is divided, not each eye's share.
    const BatchRecorder fiveOfSeven = [](Batch& b) { b.drawInstanced(5, TRIANGLES, 7); };
    const BatchRecorder tenIndirect = [](Batch& b) {
        b.setIndirectBuffer(makeBuffer(std::vector<uint32_t>(40, 0)), 0, 16);
        b.multiDrawIndirect(10, TRIANGLES);
    };
    for (const bool gl45 : {false, true}) {
        const char* version = gl45 ? "4.5" : "4.1";
        QTest::addRow("%s, mono draw", version) << gl45 << false << three << 1u << 1u << 1u;
        QTest::addRow("%s, stereo draw", version) << gl45 << true << three << 1u << 2u << 2u;
        QTest::addRow("%s, mono instances", version) << gl45 << false << fiveOfSeven << 1u << 5u << 11u;
        QTest::addRow("%s, stereo instances", version) << gl45 << true << fiveOfSeven << 1u << 10u << 23u;
    }
    QTest::newRow("4.5, stereo indirect") << true << true << tenIndirect << 1u << 10u << 0u;
    QTest::newRow("4.1, indirect") << false << false << tenIndirect << 0u << 0u << 0u;
}

void GLInputTransformTests::drawCounters() {
    QFETCH(bool, gl45);
    QFETCH(bool, stereo);
    QFETCH(BatchRecorder, draw);
    auto backend = makeBackend(gl45);
    StereoState state;
    state._enable = stereo;
    backend->setStereoState(state);
    auto pipeline = colorPipeline(Shader::createVertex(PLAIN_VERTEX));
    render(*backend, [&](Batch& batch) {
        batch.setPipeline(pipeline);
        draw(batch);
    });
    QTEST(backend->getStats()._DSNumAPIDrawcalls, "apiCalls");
    QTEST(backend->getStats()._DSNumDrawcalls, "draws");
    QTEST(backend->getStats()._DSNumTriangles, "triangles");
    backend->shutdown();
}

void GLInputTransformTests::inputChangesCounted_data() {
    QTest::addColumn<bool>("gl45");
    QTest::newRow("4.1") << false;
    QTest::newRow("4.5") << true;
}

void GLInputTransformTests::inputChangesCounted() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    auto pipeline = colorPipeline(Shader::createVertex(PLAIN_VERTEX));
    const auto vertices = makeBuffer(quads({glm::vec4(-1.0f, -1.0f, 1.0f, 1.0f)}));
    render(*backend, [&](Batch& batch) {
        batch.setPipeline(pipeline);
        batch.setInputFormat(positionFormat());
        batch.setInputBuffer(0, vertices, 0, 12);
        batch.draw(TRIANGLES, 6);
        // Another format object with the same key, the same buffer, offset and stride: no change.
        batch.setInputFormat(positionFormat());
        batch.setInputBuffer(0, vertices, 0, 12);
        batch.draw(TRIANGLES, 6);
        // Only the stride: a buffer change, not a format change.
        batch.setInputBuffer(0, vertices, 0, 24);
        batch.draw(TRIANGLES, 3);
        // Channels past the last binding are ignored.
        batch.setInputBuffer(15, vertices, 0, 12);
        batch.draw(TRIANGLES, 3);
    });
    QCOMPARE(backend->getStats()._ISNumFormatChanges, 1u);
    QCOMPARE(backend->getStats()._ISNumInputBufferChanges, 2u);
    backend->shutdown();
}

void GLInputTransformTests::transformMovesObjects_data() {
    QTest::addColumn<bool>("gl45");
    QTest::newRow("4.1") << false;
    QTest::newRow("4.5") << true;
}

void GLInputTransformTests::transformMovesObjects() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    auto pipeline = colorPipeline(Shader::createVertex(TRANSFORM_VERTEX));
    // One quad over the first quarter. The camera sits half a unit left, so everything shows half a
    // unit right; the second object is a unit further right and seen through a projection that
    // halves heights.
    const auto vertices = makeBuffer(quads({glm::vec4(-1.0f, -1.0f, -0.5f, 1.0f)}));
    Transform view;
    view.setTranslation(glm::vec3(-0.5f, 0.0f, 0.0f));
    Transform farther;
    farther.setTranslation(glm::vec3(1.0f, 0.0f, 0.0f));
    glm::mat4 squash(1.0f);
    squash[1][1] = 0.5f;
    const QImage image = render(*backend, [&](Batch& batch) {
        batch.setPipeline(pipeline);
        batch._glUniform4f(8, 1.0f, 0.0f, 0.0f, 1.0f);
        batch.setInputFormat(positionFormat());
        batch.setInputBuffer(0, vertices, 0, 12);
        batch.setViewTransform(view);
        batch.setProjectionTransform(glm::mat4(1.0f));
        batch.setModelTransform(Transform());
        batch.draw(TRIANGLES, 6);
        batch.setModelTransform(farther);
        batch.setProjectionTransform(squash);
        batch.draw(TRIANGLES, 6);
    });
    image.save(QDir::temp().filePath(QStringLiteral("gpu-gl-transform-%1.png").arg(backend->getName())));
    QCOMPARE(quarters(image, SIZE / 2), QString("BRBR"));
    QCOMPARE(quarters(image, 2), QString("BRBB"));
    QCOMPARE(quarters(image, SIZE - 3), QString("BRBB"));
    backend->shutdown();
}

void GLInputTransformTests::cameraElementsPerChange() {
    auto backend = std::make_shared<Made<gl45::GL45Backend>>();
    auto pipeline = colorPipeline(Shader::createVertex(TRANSFORM_VERTEX));
    render(*backend, [&](Batch& batch) {
        batch.setPipeline(pipeline);
        batch.setViewTransform(Transform());
        batch.draw(TRIANGLES, 3);
        // Nothing changed: the draw keeps the first camera.
        batch.draw(TRIANGLES, 3);
        batch.setProjectionTransform(glm::mat4(2.0f));
        batch.draw(TRIANGLES, 3);
    });
    QCOMPARE(backend->drawRecords(), size_t(2));
    QCOMPARE(backend->cameraElements(), size_t(2));
    // A batch without camera commands still gives its first draw a camera: the buffer the last
    // binding pointed into is refilled for every batch.
    Batch plain("no camera commands");
    plain.setPipeline(pipeline);
    plain.draw(TRIANGLES, 3);
    plain.draw(TRIANGLES, 3);
    backend->render(plain);
    QCOMPARE(backend->drawRecords(), size_t(1));
    QCOMPARE(backend->cameraElements(), size_t(1));
    backend->shutdown();
}

void GLInputTransformTests::namedCallReadsEachObject_data() {
    transformMovesObjects_data();
}

void GLInputTransformTests::namedCallReadsEachObject() {
    QFETCH(bool, gl45);
    auto backend = makeBackend(gl45);
    auto pipeline = colorPipeline(Shader::createVertex(TRANSFORM_VERTEX));
    const auto vertices = makeBuffer(quads({glm::vec4(-1.0f, -1.0f, -0.5f, 1.0f)}));
    Transform farther;
    farther.setTranslation(glm::vec3(1.0f, 0.0f, 0.0f));
    // Two calls of one name become one instanced draw; each instance reads its own object through
    // the draw-call information array.
    const auto drawAll = [](Batch& b, Batch::NamedBatchData& data) {
        b.drawInstanced(uint32_t(data.drawCallInfos.size()), TRIANGLES, 6);
    };
    const QImage image = render(*backend, [&](Batch& batch) {
        batch.setPipeline(pipeline);
        batch._glUniform4f(8, 1.0f, 0.0f, 0.0f, 1.0f);
        batch.setInputFormat(positionFormat());
        batch.setInputBuffer(0, vertices, 0, 12);
        batch.setViewTransform(Transform());
        batch.setProjectionTransform(glm::mat4(1.0f));
        batch.setModelTransform(Transform());
        batch.setupNamedCalls("quads", drawAll);
        batch.setModelTransform(farther);
        batch.setupNamedCalls("quads", drawAll);
        batch.flush();
    });
    QCOMPARE(quarters(image, SIZE / 2), QString("RBRB"));
    backend->shutdown();
}

void GLInputTransformTests::savedCameraCopy_data() {
    QTest::addColumn<bool>("gl45");
    QTest::addColumn<uint>("slot");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("copied");
    QTest::addColumn<QString>("warning");
    const int element = 1088;
    const QString outOfBounds("Copying saved TransformCamera data out of bounds of uniform buffer");
    for (const bool gl45 : {false, true}) {
        const char* version = gl45 ? "4.5" : "4.1";
        QTest::addRow("%s, whole element", version) << gl45 << 3u << 64 << element << QString();
        QTest::addRow("%s, end past the buffer", version) << gl45 << 3u << 2000 << 48 << outOfBounds;
        QTest::addRow("%s, offset at the end", version) << gl45 << 3u << 2048 << 0 << outOfBounds;
        QTest::addRow("%s, offset past the end", version) << gl45 << 3u << 4096 << 0 << outOfBounds;
        QTest::addRow("%s, slot never saved", version)
            << gl45 << 9u << 0 << 0 << "Saved TransformCamera data has an invalid transform offset. Copy aborted.";
    }
}

void GLInputTransformTests::savedCameraCopy() {
    QFETCH(bool, gl45);
    QFETCH(uint, slot);
    QFETCH(int, offset);
    QFETCH(int, copied);
    QFETCH(QString, warning);
    std::shared_ptr<GLBackend> backend;
    GLuint cameras = 0;
    std::function<int64_t(uint32_t)> savedOffset;
    if (gl45) {
        auto made = std::make_shared<Made<gl45::GL45Backend>>();
        cameras = made->cameraBuffer();
        savedOffset = [made](uint32_t s) { return made->savedOffset(s); };
        backend = made;
    } else {
        auto made = std::make_shared<Made<gl41::GL41Backend>>();
        cameras = made->cameraBuffer();
        savedOffset = [made](uint32_t s) { return made->savedOffset(s); };
        backend = made;
    }
    const QByteArray fill(2048, char(0x5A));
    auto destination = std::make_shared<Buffer>(Size(fill.size()), reinterpret_cast<const Byte*>(fill.constData()));
    destination->getUpdate().apply();
    glm::mat4 projection(1.0f);
    projection[0][0] = 3.0f;
    if (!warning.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
    }
    render(*backend, [&](Batch& batch) {
        batch.setProjectionTransform(projection);
        batch.saveViewProjectionTransform(3);
        batch.copySavedViewProjectionTransformToBuffer(slot, destination, Offset(offset));
    });
    const GLuint name = backend->getBufferIDUnsynced(*destination);
    QVERIFY(name);
    QByteArray result(fill.size(), 0);
    glGetNamedBufferSubData(name, 0, result.size(), result.data());
    QByteArray expected = fill;
    if (copied) {
        QByteArray element(2 * int(sizeof(TransformCamera)), 0);
        glGetNamedBufferSubData(cameras, GLintptr(savedOffset(3)), element.size(), element.data());
        expected.replace(offset, copied, element.left(copied));
        // The saved camera is the one the projection made.
        glm::mat4 saved;
        std::memcpy(static_cast<void*>(&saved), element.constData() + offsetof(TransformCamera, _projection),
                    sizeof(saved));
        QCOMPARE(saved, projection);
    }
    QCOMPARE(result, expected);
    backend->shutdown();
}

void GLInputTransformTests::stereoViewportAndJitter_data() {
    QTest::addColumn<int>("pass");
    QTest::addColumn<int>("eyeX");
    QTest::newRow("first eye") << 0 << 3;
    QTest::newRow("second eye") << 1 << 503;
}

void GLInputTransformTests::stereoViewportAndJitter() {
    QFETCH(int, pass);
    QFETCH(int, eyeX);
    auto backend = std::make_shared<Made<gl41::GL41Backend>>();
    StereoState stereo;
    stereo._enable = true;
    stereo._pass = uint8_t(pass);
    backend->setStereoState(stereo);
    // Thirteen frames in, a sequence of eight offsets is at its sixth.
    for (int frame = 0; frame < 13; ++frame) {
        backend->setCameraCorrection(glm::mat4(1.0f), true);
    }
    std::vector<glm::vec2> sequence;
    for (int i = 0; i < 8; ++i) {
        sequence.emplace_back(float(i), -float(i));
    }
    Batch batch("stereo");
    batch.setViewportTransform(glm::ivec4(3, 0, 1001, 40));
    batch.setStateScissorRect(glm::ivec4(3, 0, 1001, 40));
    batch.setProjectionJitterSequence(sequence.data(), sequence.size());
    backend->render(batch);
    // The cameras and the scissor get the eye's half; GL's viewport keeps the whole rectangle.
    QCOMPARE(backend->cameraViewport(), glm::ivec4(eyeX, 0, 500, 40));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    QCOMPARE(viewport[0], 3);
    QCOMPARE(viewport[2], 1001);
    GLint scissor[4];
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    QCOMPARE(glm::ivec4(scissor[0], scissor[1], scissor[2], scissor[3]), glm::ivec4(eyeX, 0, 500, 40));
    QCOMPARE(backend->jitterOffset(), glm::vec2(5.0f, -5.0f));
    backend->shutdown();
}

void GLInputTransformTests::viewCorrection_data() {
    QTest::addColumn<glm::mat4>("correction");
    QTest::addColumn<bool>("camera");
    QTest::addColumn<BatchRecorder>("record");
    QTest::addColumn<glm::mat4>("expected");

    const glm::mat4 view = translation(glm::vec3(1.0f, 2.0f, 3.0f)) * rotationY(30.0f);
    // A head correction turning about a slanted axis and moving; its mirror image turns about the
    // axis mirrored in y and z and moves the other way along x.
    const glm::vec3 move(0.5f, -0.25f, 2.0f);
    const glm::mat4 correction =
        translation(move) * glm::rotate(glm::mat4(1.0f), glm::radians(40.0f), glm::normalize(glm::vec3(1.0f)));
    const glm::mat4 mirrored =
        glm::rotate(glm::mat4(1.0f), glm::radians(40.0f), glm::normalize(glm::vec3(1.0f, -1.0f, -1.0f))) *
        translation(glm::vec3(-move.x, move.y, move.z));
    const glm::mat4 identity(1.0f);
    const BatchRecorder nothing = [](Batch&) {};
    const BatchRecorder mirror = [](Batch& batch) { batch.setContextMirrorViewCorrection(true); };
    const BatchRecorder skybox = [](Batch& batch) { batch.enableSkybox(); };
    auto untranslated = [](glm::mat4 matrix) {
        matrix[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
        return matrix;
    };

    QTest::newRow("no correction") << identity << true << nothing << view;
    QTest::newRow("main camera corrected") << correction << true << nothing << view * glm::inverse(correction);
    QTest::newRow("other camera") << correction << false << nothing << view;
    QTest::newRow("correction disabled") << correction << true
                                         << BatchRecorder([](Batch& batch) { batch.disableContextViewCorrection(); })
                                         << view;
    QTest::newRow("correction restored") << correction << true << BatchRecorder([](Batch& batch) {
        batch.disableContextViewCorrection();
        batch.restoreContextViewCorrection();
    }) << view * glm::inverse(correction);
    QTest::newRow("mirrored") << correction << true << mirror << view * glm::inverse(mirrored);
    QTest::newRow("mirrored, then not") << correction << true << BatchRecorder([](Batch& batch) {
        batch.setContextMirrorViewCorrection(true);
        batch.setContextMirrorViewCorrection(false);
    }) << view * glm::inverse(correction);
    QTest::newRow("identity mirrored") << identity << true << mirror << view;
    QTest::newRow("skybox") << identity << true << skybox << untranslated(view);
    QTest::newRow("skybox corrected") << correction << true << skybox << untranslated(view * glm::inverse(correction));
}

void GLInputTransformTests::viewCorrection() {
    QFETCH(glm::mat4, correction);
    QFETCH(bool, camera);
    QFETCH(BatchRecorder, record);
    QFETCH(glm::mat4, expected);
    auto backend = std::make_shared<Made<gl45::GL45Backend>>();
    backend->setCameraCorrection(correction, true);
    auto pipeline = colorPipeline(Shader::createVertex(TRANSFORM_VERTEX));
    Transform view;
    view.setTranslation(glm::vec3(1.0f, 2.0f, 3.0f));
    view.setRotation(glm::angleAxis(glm::radians(30.0f), glm::vec3(0.0f, 1.0f, 0.0f)));
    render(*backend, [&](Batch& batch) {
        batch.setPipeline(pipeline);
        batch.setViewTransform(view, camera);
        record(batch);
        batch.draw(TRIANGLES, 3);
    });
    QCOMPARE(backend->cameraElements(), size_t(1));
    const glm::mat4 recorded = backend->recordedView(0);
    if (!fuzzyEqual(recorded, expected)) {
        QFAIL(qPrintable(QStringLiteral("view %1, expected %2").arg(matrixText(recorded), matrixText(expected))));
    }
    backend->shutdown();
}

ZORB_TEST_GUI_MAIN(GLInputTransformTests)
#include "GLInputTransformTests.moc"
