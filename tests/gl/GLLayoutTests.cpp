#include "gl/Config.h"

#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtTest/QtTest>

#include "TestHome.h"
#include "gl/GLHelpers.h"
#include "gl/OffscreenGLCanvas.h"
#include "gpu/Backend.h"
#include "gpu/Batch.h"
#include "gpu/Texture.h"

// The records the shaders read are compiled here as the shaders declare them (std140), and the
// driver's offsets compared with the C++ layouts.
namespace {

const char* const SHADER = R"(#version 410 core
struct TransformCamera {
    mat4 _view;
    mat4 _viewInverse;
    mat4 _previousView;
    mat4 _previousViewInverse;
    mat4 _projection;
    mat4 _projectionInverse;
    mat4 _projectionViewUntranslated;
    mat4 _previousProjectionViewUntranslated;
    vec4 _viewport;
    vec4 _stereoInfo;
};
layout(std140) uniform transformCameraBuffer {
    TransformCamera _camera;
};
struct TransformObject {
    mat4 _model;
    mat4 _modelInverse;
    mat4 _previousModel;
    mat4 _previousModelInverse;
};
layout(std140) uniform transformObjectBuffer {
    TransformObject _object;
};
struct SphericalHarmonics {
    vec4 L00;
    vec4 L1m1;
    vec4 L10;
    vec4 L11;
    vec4 L2m2;
    vec4 L2m1;
    vec4 L20;
    vec4 L21;
    vec4 L22;
};
layout(std140) uniform ambientSphereBuffer {
    SphericalHarmonics _ambientSphere;
};
layout(location = 0) out vec4 outColor;
void main() {
    outColor = _camera._viewport + _camera._stereoInfo + _camera._view[0] + _camera._viewInverse[0] +
               _camera._previousView[0] + _camera._previousViewInverse[0] + _camera._projection[0] +
               _camera._projectionInverse[0] + _camera._projectionViewUntranslated[0] +
               _camera._previousProjectionViewUntranslated[0] + _object._model[0] + _object._modelInverse[0] +
               _object._previousModel[0] + _object._previousModelInverse[0] + _ambientSphere.L00 +
               _ambientSphere.L1m1 + _ambientSphere.L10 + _ambientSphere.L11 + _ambientSphere.L2m2 +
               _ambientSphere.L2m1 + _ambientSphere.L20 + _ambientSphere.L21 + _ambientSphere.L22;
}
)";

const char* const VERTEX = R"(#version 410 core
void main() { gl_Position = vec4(0.0); }
)";

GLuint compile(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        qWarning() << log;
    }
    return shader;
}

} // namespace

class GLLayoutTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void std140Offsets_data();
    void std140Offsets();
    void blockSizes_data();
    void blockSizes();

private:
    OffscreenGLCanvas* _canvas{nullptr};
    GLuint _program{0};
};

void GLLayoutTests::initTestCase() {
    if (gl::getAvailableVersion() < gl::getRequiredVersion()) {
        QSKIP("No OpenGL 4.1 context can be made here");
    }
    _canvas = new OffscreenGLCanvas();
    QVERIFY(_canvas->create());
    QVERIFY(_canvas->makeCurrent());
    _program = glCreateProgram();
    glAttachShader(_program, compile(GL_VERTEX_SHADER, VERTEX));
    glAttachShader(_program, compile(GL_FRAGMENT_SHADER, SHADER));
    glLinkProgram(_program);
    GLint linked = 0;
    glGetProgramiv(_program, GL_LINK_STATUS, &linked);
    QVERIFY(linked);
}

void GLLayoutTests::cleanupTestCase() {
    if (_program) {
        glDeleteProgram(_program);
    }
    delete _canvas;
}

void GLLayoutTests::std140Offsets_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("offset");
    using C = gpu::TransformCamera;
    using O = gpu::TransformObject;
    using S = gpu::SphericalHarmonics;
    QTest::newRow("_view") << QByteArray("_camera._view") << int(offsetof(C, _view));
    QTest::newRow("_viewInverse") << QByteArray("_camera._viewInverse") << int(offsetof(C, _viewInverse));
    QTest::newRow("_previousView") << QByteArray("_camera._previousView") << int(offsetof(C, _previousView));
    QTest::newRow("_previousViewInverse")
        << QByteArray("_camera._previousViewInverse") << int(offsetof(C, _previousViewInverse));
    QTest::newRow("_projection") << QByteArray("_camera._projection") << int(offsetof(C, _projection));
    QTest::newRow("_projectionInverse") << QByteArray("_camera._projectionInverse")
                                        << int(offsetof(C, _projectionInverse));
    QTest::newRow("_projectionViewUntranslated")
        << QByteArray("_camera._projectionViewUntranslated") << int(offsetof(C, _projectionViewUntranslated));
    QTest::newRow("_previousProjectionViewUntranslated") << QByteArray("_camera._previousProjectionViewUntranslated")
                                                         << int(offsetof(C, _previousProjectionViewUntranslated));
    QTest::newRow("_viewport") << QByteArray("_camera._viewport") << int(offsetof(C, _viewport));
    QTest::newRow("_stereoInfo") << QByteArray("_camera._stereoInfo") << int(offsetof(C, _stereoInfo));
    QTest::newRow("_model") << QByteArray("_object._model") << int(offsetof(O, _model));
    QTest::newRow("_modelInverse") << QByteArray("_object._modelInverse") << int(offsetof(O, _modelInverse));
    QTest::newRow("_previousModel") << QByteArray("_object._previousModel") << int(offsetof(O, _previousModel));
    QTest::newRow("_previousModelInverse")
        << QByteArray("_object._previousModelInverse") << int(offsetof(O, _previousModelInverse));
    QTest::newRow("L00") << QByteArray("_ambientSphere.L00") << int(offsetof(S, L00));
    QTest::newRow("L1m1") << QByteArray("_ambientSphere.L1m1") << int(offsetof(S, L1m1));
    QTest::newRow("L11") << QByteArray("_ambientSphere.L11") << int(offsetof(S, L11));
    QTest::newRow("L20") << QByteArray("_ambientSphere.L20") << int(offsetof(S, L20));
    QTest::newRow("L22") << QByteArray("_ambientSphere.L22") << int(offsetof(S, L22));
}

void GLLayoutTests::std140Offsets() {
    QFETCH(QByteArray, name);
    QFETCH(int, offset);
    const char* names[] = {name.constData()};
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(_program, 1, names, &index);
    QVERIFY2(index != GL_INVALID_INDEX, name.constData());
    GLint driverOffset = -1;
    glGetActiveUniformsiv(_program, 1, &index, GL_UNIFORM_OFFSET, &driverOffset);
    QCOMPARE(driverOffset, offset);
}

void GLLayoutTests::blockSizes_data() {
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("size");
    QTest::newRow("camera") << QByteArray("transformCameraBuffer") << int(sizeof(gpu::TransformCamera));
    QTest::newRow("object") << QByteArray("transformObjectBuffer") << int(sizeof(gpu::TransformObject));
    QTest::newRow("irradiance") << QByteArray("ambientSphereBuffer") << int(sizeof(gpu::SphericalHarmonics));
}

void GLLayoutTests::blockSizes() {
    QFETCH(QByteArray, block);
    QFETCH(int, size);
    const GLuint index = glGetUniformBlockIndex(_program, block.constData());
    QVERIFY(index != GL_INVALID_INDEX);
    GLint driverSize = 0;
    glGetActiveUniformBlockiv(_program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &driverSize);
    QCOMPARE(driverSize, size);
}

ZORB_TEST_GUI_MAIN(GLLayoutTests)
#include "GLLayoutTests.moc"
