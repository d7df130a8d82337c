// Prints what the GL layer makes of this process's driver, one "key=value" a line.

#include <cstdio>

#include "gl/Config.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QOpenGLContext>
#include <QtGui/QSurfaceFormat>
#include <QtGui/QWindow>

#include "gl/Context.h"
#include "gl/GLHelpers.h"
#include "gl/OffscreenGLCanvas.h"

int main(int argc, char** argv) {
    // The version check runs before any application object, as at start-up.
    std::printf("version=%x\n", unsigned(gl::getAvailableVersion()));
    std::printf("disable45=%d\n", int(gl::disableGl45()));
    std::printf("formatMinor=%d\n", gl::getDefaultOpenGLSurfaceFormat().minorVersion());
    if (argc < 2 || QByteArray(argv[1]) != "contexts") {
        return 0;
    }
    QGuiApplication app(argc, argv);
    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.setFormat(gl::getDefaultOpenGLSurfaceFormat());
    window.resize(64, 64);
    window.create();
    gl::Context context;
    context.setWindow(&window);
    context.create();
    std::printf("windowUsable=%d\n", int(context.isUsable()));
    std::printf("windowCurrent=%d\n", int(context.makeCurrent()));
    context.doneCurrent();

    OffscreenGLCanvas::setFatalHandler([](const char* message) { std::printf("fatal=%s\n", message); });
    OffscreenGLCanvas canvas;
    std::printf("canvasCreated=%d\n", int(canvas.create()));
    std::fflush(stdout);
    return 0;
}
