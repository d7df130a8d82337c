#include "gl/Config.h"

#include <QtTest/QtTest>

#include "TestHome.h"
#include "gl/GLHelpers.h"
#include "gl/OffscreenGLCanvas.h"
#include "shaders/Shaders.h"

using namespace shader;

Q_DECLARE_METATYPE(shader::Dialect)
Q_DECLARE_METATYPE(shader::Variant)

// Every program of the ahead-of-use list, and those made on first use from our own shaders, compiles
// and links from its cross-compiled text, in both dialects and both variants, on the driver here.
class ShaderLinkTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void allProgramsLink_data();
    void allProgramsLink();
    void blurParameterBlockLayout_data();
    void blurParameterBlockLayout();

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
    std::vector<uint32_t> ids = allShaders();
    ids.insert(ids.end(), extraShaders().begin(), extraShaders().end());
    for (const uint32_t id : ids) {
        const Source& source = Source::get(id);
        const bool vertex = QString::fromStdString(source.name).endsWith(".vert");
        QString log;
        const GLuint shader =
            compile(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, source.getSource(dialect, variant), log);
        QVERIFY2(shader, qPrintable(QString::fromStdString(source.name) + ": " + log));
        shaders[id] = shader;
    }
    // Programs made on first use from our own shaders: the debug outlines' positions with a flat colour.
    std::vector<uint32_t> programs = allPrograms();
    programs.push_back(0x00030000u | DRAW_QUAD_VOLUME_PIXEL_SHADER);
    for (const uint32_t program : programs) {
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

void ShaderLinkTests::blurParameterBlockLayout_data() {
    QTest::addColumn<Dialect>("dialect");
    QTest::newRow("450") << Dialect::glsl450;
    QTest::newRow("410") << Dialect::glsl410;
}

// The blur job writes its parameters as six quadruples and then the (offset, weight) tap pairs
// packed tightly, 368 bytes in all; the driver must see the block the same way (a vec2 array
// would be strided to 16 bytes a pair).
void ShaderLinkTests::blurParameterBlockLayout() {
    QFETCH(Dialect, dialect);
    QString log;
    const GLuint vertex = compile(GL_VERTEX_SHADER, Source::get(5).getSource(dialect, Variant::Mono), log);
    const GLuint pixel = compile(GL_FRAGMENT_SHADER, Source::get(28).getSource(dialect, Variant::Mono), log);
    QVERIFY2(vertex && pixel, qPrintable(log));
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, pixel);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(pixel);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    QVERIFY(linked);

    const GLuint block = glGetUniformBlockIndex(program, "blurParamsBuffer");
    QVERIFY(block != GL_INVALID_INDEX);
    GLint size = 0, count = 0;
    glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &count);
    QCOMPARE(size, 368);
    std::vector<GLint> members(size_t(std::max(count, 0)));
    glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_ACTIVE_UNIFORM_INDICES, members.data());
    std::map<QString, std::pair<GLint, GLint>> layout;
    for (const GLint member : members) {
        char name[256] = {};
        glGetActiveUniformName(program, GLuint(member), sizeof(name), nullptr, name);
        GLint offset = -1, stride = -1;
        const GLuint index = GLuint(member);
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_ARRAY_STRIDE, &stride);
        // Names come as block.instance.member; the member is what the layout is about.
        layout[QString(name).section('.', -1)] = {offset, stride};
    }
    glDeleteProgram(program);
    const std::pair<const char*, GLint> expected[] = {
        {"resolutionInfo", 0}, {"texcoordTransform", 16}, {"filterInfo", 32}, {"depthInfo", 48},
        {"stereoInfo", 64},    {"linearDepthInfo", 80},   {"taps[0]", 96}};
    for (const auto& member : expected) {
        QVERIFY2(layout.count(member.first), member.first);
        QCOMPARE(layout[member.first].first, member.second);
    }
    QCOMPARE(layout["taps[0]"].second, 16);
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
}

ZORB_TEST_GUI_MAIN(ShaderLinkTests)
#include "ShaderLinkTests.moc"
