// The body of a GL benchmark program: its benchmarks run on a current offscreen context with the
// GL backends initialised.
#pragma once

#include <QtGui/QGuiApplication>
#include <benchmark/benchmark.h>

#include "gl/GLHelpers.h"
#include "gl/OffscreenGLCanvas.h"
#include "gpu/gl/GLBackend.h"

inline int runGLBenchmarks(int argc, char** argv) {
    gl::getAvailableVersion();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    OffscreenGLCanvas canvas;
    if (!canvas.create() || !canvas.makeCurrent()) {
        return 1;
    }
    gpu::gl::GLBackend::init();
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
