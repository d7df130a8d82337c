#include <benchmark/benchmark.h>

#include "gl/Config.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QWindow>

#include "gl/Context.h"
#include "gl/GLHelpers.h"
#include "gl/OffscreenGLCanvas.h"

// Our context holders against bare Qt contexts on the same driver. Run under an X server:
// QT_QPA_PLATFORM=xcb xvfb-run -a build/benchmarks/ContextBenchmark
namespace {

std::unique_ptr<QWindow> glWindow() {
    auto window = std::make_unique<QWindow>();
    window->setSurfaceType(QSurface::OpenGLSurface);
    window->setFormat(gl::getDefaultOpenGLSurfaceFormat());
    window->resize(64, 64);
    window->create();
    return window;
}

} // namespace

static void BM_CreateGLContext(benchmark::State& state) {
    auto window = glWindow();
    for (auto _ : state) {
        {
            gl::Context context;
            context.setWindow(window.get());
            context.create();
            benchmark::DoNotOptimize(context.qglContext());
        }
        // The context is released with deferred deletion; count that deletion too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_CreateGLContext)->Unit(benchmark::kMillisecond);

static void BM_CreateBareQtContext(benchmark::State& state) {
    auto window = glWindow();
    for (auto _ : state) {
        QOpenGLContext context;
        context.setFormat(window->requestedFormat());
        context.create();
        context.makeCurrent(window.get());
        context.doneCurrent();
        benchmark::DoNotOptimize(&context);
    }
}
BENCHMARK(BM_CreateBareQtContext)->Unit(benchmark::kMillisecond);

static void BM_CreateOffscreenCanvas(benchmark::State& state) {
    for (auto _ : state) {
        OffscreenGLCanvas canvas;
        canvas.create();
        benchmark::DoNotOptimize(canvas.getContext());
    }
}
BENCHMARK(BM_CreateOffscreenCanvas)->Unit(benchmark::kMillisecond);

static void BM_CreateBareOffscreen(benchmark::State& state) {
    for (auto _ : state) {
        QOpenGLContext context;
        context.setFormat(gl::getDefaultOpenGLSurfaceFormat());
        context.create();
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        context.makeCurrent(&surface);
        benchmark::DoNotOptimize(&context);
    }
}
BENCHMARK(BM_CreateBareOffscreen)->Unit(benchmark::kMillisecond);

static void BM_GLContextMakeDoneCurrent(benchmark::State& state) {
    auto window = glWindow();
    gl::Context context;
    context.setWindow(window.get());
    context.create();
    for (auto _ : state) {
        context.makeCurrent();
        context.doneCurrent();
    }
}
BENCHMARK(BM_GLContextMakeDoneCurrent);

static void BM_BareMakeDoneCurrent(benchmark::State& state) {
    auto window = glWindow();
    QOpenGLContext context;
    context.setFormat(window->requestedFormat());
    context.create();
    for (auto _ : state) {
        context.makeCurrent(window.get());
        context.doneCurrent();
    }
}
BENCHMARK(BM_BareMakeDoneCurrent);

static void BM_RestoreThreadContext(benchmark::State& state) {
    OffscreenGLCanvas canvas;
    canvas.create();
    canvas.setThreadContext();
    for (auto _ : state) {
        OffscreenGLCanvas::restoreThreadContext();
        canvas.doneCurrent();
    }
    canvas.clearThreadContext();
}
BENCHMARK(BM_RestoreThreadContext);

static void BM_BareOffscreenMakeDoneCurrent(benchmark::State& state) {
    QOpenGLContext context;
    context.setFormat(gl::getDefaultOpenGLSurfaceFormat());
    context.create();
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    for (auto _ : state) {
        context.makeCurrent(&surface);
        context.doneCurrent();
    }
}
BENCHMARK(BM_BareOffscreenMakeDoneCurrent);

int main(int argc, char** argv) {
    gl::getAvailableVersion();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
