#include "gl/Config.h"

#include <QtCore/QProcess>
#include <QtGui/QOpenGLContext>
#include <QtGui/QSurfaceFormat>
#include <QtGui/QWindow>
#include <QtTest/QtTest>

#include "LogCapture.h"
#include "TestHome.h"
#include "gl/Context.h"
#include "gl/GLHelpers.h"

namespace {

// Runs the probe program under extra environment and returns its key=value lines.
QMap<QString, QString> probe(const QStringList& environment, const QStringList& arguments = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment) {
        const int equals = entry.indexOf('=');
        env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("ZORB_GL_PROBE"), arguments);
    process.waitForFinished(60000);
    QMap<QString, QString> values;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const int equals = line.indexOf('=');
        if (equals > 0) {
            values.insert(QString(line.left(equals)), QString(line.mid(equals + 1)));
        }
    }
    return values;
}

std::unique_ptr<QWindow> glWindow(const QSurfaceFormat& format = gl::getDefaultOpenGLSurfaceFormat()) {
    auto window = std::make_unique<QWindow>();
    window->setSurfaceType(QSurface::OpenGLSurface);
    window->setFormat(format);
    window->resize(40, 30);
    window->create();
    return window;
}

} // namespace

class GLContextTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void decideAvailableVersion_data();
    void decideAvailableVersion();
    void versionFromString_data();
    void versionFromString();
    void probeThisDriver();
    void probeUnderSettings_data();
    void probeUnderSettings();
    void contextsUnderSettings_data();
    void contextsUnderSettings();
    void createCurrentClearReadBack();
    void swapchainTotals();
    void swapInterval();
    void contextInfo();
    void glErrors();
    void debugLoggerDoesNotFlood();
};

void GLContextTests::initTestCase() {
    // Read once per process, before anything asks.
    qputenv("ZORB_DEBUG_OPENGL", "");
    if (gl::getAvailableVersion() < gl::getRequiredVersion()) {
        QSKIP("No OpenGL 4.1 context can be made here");
    }
}

void GLContextTests::decideAvailableVersion_data() {
    QTest::addColumn<bool>("made");
    QTest::addColumn<QByteArray>("vendor");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("createContext");
    QTest::addColumn<bool>("disable45");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("intel");
    const QByteArray mesa = "Mesa/X.org";
    QTest::newRow("4.5 compat") << true << mesa << QByteArray("4.5 (Compatibility Profile) Mesa 22.3.6") << true
                                << false << 0x405 << false;
    QTest::newRow("4.6 vendor build") << true << QByteArray("NVIDIA Corporation")
                                      << QByteArray("4.6.0 NVIDIA 535.54.03") << true << false << 0x405 << false;
    QTest::newRow("4.5, disabled") << true << mesa << QByteArray("4.5") << true << true << 0x401 << false;
    QTest::newRow("intel in any case") << true << QByteArray("INteL Open Source Technology Center")
                                       << QByteArray("4.6 (Core Profile) Mesa") << true << false << 0x401 << true;
    QTest::newRow("4.3") << true << mesa << QByteArray("4.3 (Compatibility Profile) Mesa") << true << false << 0x401
                         << false;
    QTest::newRow("4.1") << true << mesa << QByteArray("4.1") << true << false << 0x401 << false;
    QTest::newRow("4.0") << true << mesa << QByteArray("4.0") << true << false << 0 << false;
    QTest::newRow("3.3") << true << mesa << QByteArray("3.3 (Compatibility Profile) Mesa") << true << false << 0
                         << false;
    QTest::newRow("no create-context extension") << true << mesa << QByteArray("4.5") << false << false << 0 << false;
    QTest::newRow("no context at all") << false << mesa << QByteArray("4.5") << true << false << 0 << false;
    QTest::newRow("GLES prefix skipped") << true << mesa << QByteArray("OpenGL ES 3.2 Mesa") << true << false << 0
                                         << false;
    QTest::newRow("empty version") << true << mesa << QByteArray() << true << false << 0 << false;
    QTest::newRow("garbage version") << true << mesa << QByteArray("four.five") << true << false << 0 << false;
    QTest::newRow("5.0") << true << mesa << QByteArray("5.0") << true << false << 0x405 << false;
}

void GLContextTests::decideAvailableVersion() {
    QFETCH(bool, made);
    QFETCH(QByteArray, vendor);
    QFETCH(QByteArray, version);
    QFETCH(bool, createContext);
    QFETCH(bool, disable45);
    QFETCH(int, expected);
    QFETCH(bool, intel);
    gl::VersionProbe probe;
    probe.contextMade = made;
    probe.vendor = vendor;
    probe.version = version;
    probe.createContextFound = createContext;
    probe.disable45 = disable45;
    const gl::VersionDecision decision = gl::decideAvailableVersion(probe);
    QCOMPARE(int(decision.version), expected);
    QCOMPARE(decision.intel, intel);
}

void GLContextTests::versionFromString_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("expected");
    QTest::newRow("vendor words") << "4.5.0 NVIDIA 535.54.03" << ((4u << 16) | 5u);
    QTest::newRow("mesa") << "4.5 (Core Profile) Mesa 22.3.6" << ((4u << 16) | 5u);
    QTest::newRow("lone 4") << "4" << 0u;
    QTest::newRow("empty") << "" << 0u;
    QTest::newRow("two words") << "four five" << 0u;
    QTest::newRow("leading space") << " 4.5" << 4u;
}

void GLContextTests::versionFromString() {
    QFETCH(QString, text);
    QFETCH(uint, expected);
    QCOMPARE(gl::getVersionFromString(text), expected);
}

void GLContextTests::probeThisDriver() {
    // llvmpipe offers 4.5; nothing disables it in this process.
    QCOMPARE(gl::getAvailableVersion(), uint16_t(0x0405));
    QVERIFY(!gl::disableGl45());
    const QSurfaceFormat& format = gl::getDefaultOpenGLSurfaceFormat();
    QCOMPARE(format.profile(), QSurfaceFormat::CoreProfile);
    QCOMPARE(format.version(), qMakePair(4, 5));
    QCOMPARE(format.depthBufferSize(), 16);
    QCOMPARE(format.stencilBufferSize(), 8);
    QVERIFY(format.testOption(QSurfaceFormat::DebugContext));
    QVERIFY(gl::isModuleGlLoaded());
}

void GLContextTests::probeUnderSettings_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("formatMinor");
    QTest::newRow("4.5 disabled by an empty variable") << QStringList{"ZORB_DISABLE_OPENGL_45="} << "401"
                                                       << "1";
    QTest::newRow("a 4.3 driver") << QStringList{"MESA_GL_VERSION_OVERRIDE=4.3"} << "401"
                                  << "5";
    QTest::newRow("a 3.3 driver") << QStringList{"MESA_GL_VERSION_OVERRIDE=3.3"} << "0"
                                  << "5";
    QTest::newRow("no display") << QStringList{"DISPLAY="} << "0"
                                << "5";
}

void GLContextTests::probeUnderSettings() {
    QFETCH(QStringList, environment);
    QFETCH(QString, version);
    QFETCH(QString, formatMinor);
    const auto values = probe(environment);
    QCOMPARE(values.value("version"), version);
    QCOMPARE(values.value("formatMinor"), formatMinor);
}

void GLContextTests::contextsUnderSettings_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("usable");
    QTest::addColumn<QString>("fatal");
    QTest::newRow("this driver") << QStringList() << "1" << QString();
    // Creation fails outright.
    QTest::newRow("no GL integration") << QStringList{"QT_XCB_GL_INTEGRATION=none"} << "0"
                                       << "Failed to create OffscreenGLCanvas context";
    // Creation "succeeds" with a 3.3 context for a 4.5 request.
    QTest::newRow("older than asked") << QStringList{"MESA_GL_VERSION_OVERRIDE=3.3"} << "0"
                                      << "Failed to create OffscreenGLCanvas context";
}

void GLContextTests::contextsUnderSettings() {
    QFETCH(QStringList, environment);
    QFETCH(QString, usable);
    QFETCH(QString, fatal);
    const auto values = probe(environment, {"contexts"});
    QCOMPARE(values.value("windowUsable"), usable);
    QCOMPARE(values.value("windowCurrent"), usable);
    QCOMPARE(values.value("fatal"), fatal);
    QCOMPARE(values.value("canvasCreated"), fatal.isEmpty() ? "1" : "0");
}

void GLContextTests::createCurrentClearReadBack() {
    auto window = glWindow();
    gl::Context context;
    context.setWindow(window.get());
    context.create();
    QVERIFY(context.isUsable());
    QVERIFY(context.qglContext()->format().version() >= qMakePair(4, 5));
    QVERIFY(context.makeCurrent());
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t pixel[4] = {};
    glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    QCOMPARE(pixel[0], uint8_t(255));
    QCOMPARE(pixel[1], uint8_t(0));
    // clear() leaves opaque black (and swaps); the front buffer shows it.
    context.clear();
    glReadBuffer(GL_FRONT);
    glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    QCOMPARE(pixel[0], uint8_t(0));
    QCOMPARE(pixel[3], uint8_t(255));
    context.doneCurrent();
    QVERIFY(!gl::checkGLError("createCurrentClearReadBack"));
}

void GLContextTests::swapchainTotals() {
    const int64_t before = gl::Context::getSwapchainMemoryUsage();
    auto window = glWindow();
    {
        gl::Context context;
        context.setWindow(window.get());
        QCOMPARE(gl::Context::getSwapchainMemoryUsage(), before); // no pixel size before a context
        context.create();
        const int64_t pixelSize = gl::Context::evalGLFormatSwapchainPixelSize(context.qglContext()->format());
        QVERIFY(pixelSize >= 24 + 16 + 8);
        QCOMPARE(gl::Context::getSwapchainMemoryUsage(), before + 40 * 30 * pixelSize);
        window->resize(80, 30);
        context.updateSwapchainMemoryUsage();
        QCOMPARE(gl::Context::getSwapchainMemoryUsage(), before + 80 * 30 * pixelSize);
        context.setWindow(nullptr);
        QCOMPARE(gl::Context::getSwapchainMemoryUsage(), before);
        context.setWindow(window.get());
        QCOMPARE(gl::Context::getSwapchainMemoryUsage(), before + 80 * 30 * pixelSize);
    }
    QCOMPARE(gl::Context::getSwapchainMemoryUsage(), before);
}

void GLContextTests::swapInterval() {
    auto window = glWindow();
    gl::Context context;
    context.setWindow(window.get());
    context.create();
    QVERIFY(context.makeCurrent());
    gl::setSwapInterval(0);
    QCOMPARE(gl::getSwapInterval(), 0);
    gl::setSwapInterval(1);
    // Either the driver applied it, or the interval reads 0: never the wish echoed back unapplied.
    const int interval = gl::getSwapInterval();
    QVERIFY(interval == 0 || interval == 1);
    unsigned int vendor = 1234;
    const bool answered = gl::queryCurrentRendererIntegerMESA(0x8183, &vendor);
    QVERIFY(answered || vendor == 0);
    context.doneCurrent();
    // Without a current context nothing is set and nothing is read.
    gl::setSwapInterval(1);
    QCOMPARE(gl::getSwapInterval(), 0);
}

void GLContextTests::contextInfo() {
    auto window = glWindow();
    gl::Context context;
    context.setWindow(window.get());
    context.create();
    QVERIFY(context.makeCurrent());
    const gl::ContextInfo& info = gl::ContextInfo::get(true);
    QVERIFY(info.version.startsWith("4.5"));
    QVERIFY(info.vendor.contains("Mesa"));
    QVERIFY(!info.renderer.isEmpty());
    QVERIFY(info.extensions.contains("GL_KHR_debug"));
    QVERIFY(gl::hasDebugGroups());
    context.doneCurrent();
}

void GLContextTests::glErrors() {
    auto window = glWindow();
    gl::Context context;
    context.setWindow(window.get());
    context.create();
    QVERIFY(context.makeCurrent());
    while (glGetError() != GL_NO_ERROR) {
    }
    zorb::test::LogCapture log;
    QVERIFY(!gl::checkGLError("quiet"));
    QVERIFY(log.texts("zorb.gl").isEmpty());
    glEnable(0xFFFF);
    QVERIFY(gl::checkGLError("caller"));
    const QStringList lines = log.texts("zorb.gl");
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith("GLBackend caller : An unacceptable value is specified for an enumerated argument.");
    }));
    context.doneCurrent();
}

void GLContextTests::debugLoggerDoesNotFlood() {
    auto window = glWindow();
    gl::Context context;
    context.setWindow(window.get());
    context.create();
    QVERIFY(context.makeCurrent());
    QVERIFY(context.qglContext()->format().testOption(QSurfaceFormat::DebugContext));
    zorb::test::LogCapture log;
    for (int i = 0; i < 50; ++i) {
        glEnable(0xFFFF);
        glGetError();
    }
    const int lines = log.texts("zorb.gl").size();
    QVERIFY2(lines >= 1 && lines <= 11, qPrintable(QString::number(lines)));
    context.doneCurrent();
}

ZORB_TEST_GUI_MAIN(GLContextTests)
#include "GLContextTests.moc"
