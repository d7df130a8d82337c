// Linking programs from source against loading them from the program binary cache.

#include "gl/Config.h"

#include <memory>
#include <vector>

#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtGui/QGuiApplication>
#include <benchmark/benchmark.h>

#include "GLBenchmarkMain.h"
#include "gl/GLHelpers.h"
#include "gl/OffscreenGLCanvas.h"
#include "gpu/Shader.h"
#include "gpu/gl/GLBackend.h"
#include "gpu/gl45/GL45Backend.h"
#include "shaders/Shaders.h"

namespace {

class Made : public gpu::gl45::GL45Backend {
public:
    Made() { this->initInput(); }
};

// New shader objects every time, so nothing compiled before is attached to them.
std::vector<gpu::ShaderPointer> freshPrograms(size_t count) {
    std::vector<gpu::ShaderPointer> result;
    const auto& ids = shader::allPrograms();
    for (size_t i = 0; i < count && i < ids.size(); ++i) {
        auto vertex = std::make_shared<gpu::Shader>(gpu::Shader::VERTEX, shader::Source::get(ids[i] >> 16));
        auto pixel = std::make_shared<gpu::Shader>(gpu::Shader::PIXEL, shader::Source::get(ids[i] & 0xFFFF));
        result.push_back(gpu::Shader::createProgram(vertex, pixel));
    }
    return result;
}

// A backend (which reads the cache file) and every program linked with it.
void linkAll(size_t count) {
    auto backend = std::make_shared<Made>();
    for (const auto& program : freshPrograms(count)) {
        benchmark::DoNotOptimize(backend->getProgramID(program));
    }
    backend->shutdown();
}

void BM_ProgramsFromSource(benchmark::State& state) {
    const QString path = gpu::gl::ProgramBinaryCache::programBinaryCachePath();
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
        linkAll(size_t(state.range(0)));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ProgramsFromBinaryCache(benchmark::State& state) {
    QFile::remove(gpu::gl::ProgramBinaryCache::programBinaryCachePath());
    linkAll(size_t(state.range(0)));
    for (auto _ : state) {
        linkAll(size_t(state.range(0)));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_ProgramsFromSource)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramsFromBinaryCache)->Arg(32)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The cache file goes to a test location, not the user's data.
    QStandardPaths::setTestModeEnabled(true);
    const int result = runGLBenchmarks(argc, argv);
    QFile::remove(gpu::gl::ProgramBinaryCache::programBinaryCachePath());
    return result;
}
