#include "gl/Config.h"

#include <QtTest/QtTest>

#include "TestHome.h"
#include "gl/GLHelpers.h"
#include "gl/OffscreenGLCanvas.h"
#include "shaders/Shaders.h"

using namespace shader;

Q_DECLARE_METATYPE(shader::Dialect)
Q_DECLARE_METATYPE(shader::Variant)

// Every program of the ahead-of-use list compiles and links from its cross-compiled text, in both
// dialects and both variants, on the driver here.
class ShaderLinkTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void allProgramsLink_data();
    void allProgramsLink();

private:
    GLuint compile(GLenum type, const std::string& text, QString& log);
    OffscreenGLCanvas* _canvas{nullptr};
};

void ShaderLinkTests::initTestCase() {
    if (gl::getAvailableVersion() < 0x0405) {
        QSKIP("No OpenGL 4.5 context can be made here");
    }
    _canvas = new OffscreenGLCanvas();
    QVERIFY(_canvas->create());
    QVERIFY(_canvas->makeCurrent());
    QVERIFY(gl::currentContextVersion() >= 0x0405);
}

void ShaderLinkTests::cleanupTestCase() {
    delete _canvas;
}

GLuint ShaderLinkTests::compile(GLenum type, const std::string& text, QString& log) {
    const GLuint shader = glCreateShader(type);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buffer[4096] = {};
        glGetShaderInfoLog(shader, sizeof(buffer), nullptr, buffer);
        log = buffer;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

void ShaderLinkTests::allProgramsLink_data() {
    QTest::addColumn<Dialect>("dialect");
    QTest::addColumn<Variant>("variant");
    QTest::newRow("450 mono") << Dialect::glsl450 << Variant::Mono;
    QTest::newRow("450 stereo") << Dialect::glsl450 << Variant::Stereo;
    QTest::newRow("410 mono") << Dialect::glsl410 << Variant::Mono;
    QTest::newRow("410 stereo") << Dialect::glsl410 << Variant::Stereo;
}

void ShaderLinkTests::allProgramsLink() {
    QFETCH(Dialect, dialect);
    QFETCH(Variant, variant);
    std::map<uint32_t, GLuint> shaders;
    for (const uint32_t id : allShaders()) {
        const Source& source = Source::get(id);
        const bool vertex = QString::fromStdString(source.name).endsWith(".vert");
        QString log;
        const GLuint shader =
            compile(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, source.getSource(dialect, variant), log);
        QVERIFY2(shader, qPrintable(QString::fromStdString(source.name) + ": " + log));
        shaders[id] = shader;
    }
    for (const uint32_t program : allPrograms()) {
        const GLuint glProgram = glCreateProgram();
        glAttachShader(glProgram, shaders[program >> 16]);
        glAttachShader(glProgram, shaders[program & 0xFFFF]);
        glLinkProgram(glProgram);
        GLint linked = 0;
        glGetProgramiv(glProgram, GL_LINK_STATUS, &linked);
        char log[4096] = {};
        glGetProgramInfoLog(glProgram, sizeof(log), nullptr, log);
        glDeleteProgram(glProgram);
        QVERIFY2(linked, qPrintable(QString("program %1: %2").arg(program).arg(log)));
    }
    for (const auto& entry : shaders) {
        glDeleteShader(entry.second);
    }
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
}

ZORB_TEST_GUI_MAIN(ShaderLinkTests)
#include "ShaderLinkTests.moc"
