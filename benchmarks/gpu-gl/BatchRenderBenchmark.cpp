// A batch of many draws through the GL backend against a hand loop of the same GL calls.

#include "gl/Config.h"

#include <memory>

#include <QtGui/QGuiApplication>
#include <benchmark/benchmark.h>

#include "GLBenchmarkMain.h"
#include "gl/GLHelpers.h"
#include "gl/OffscreenGLCanvas.h"
#include "gpu/Batch.h"
#include "gpu/Pipeline.h"
#include "gpu/Shader.h"
#include "gpu/State.h"
#include "gpu/gl/GLBackend.h"
#include "gpu/gl41/GL41Backend.h"
#include "gpu/gl45/GL45Backend.h"

namespace {

constexpr uint32_t UNIT_QUAD_COLOR_PROGRAM = (4u << 16) | 8u;
constexpr int SIZE = 64;

template <typename Base>
class Made : public Base {
public:
    Made() {
        this->initInput();
        this->initTransform();
    }
};

struct Target {
    GLuint fbo{0};
    GLuint color{0};
    Target() {
        glGenTextures(1, &color);
        glBindTexture(GL_TEXTURE_2D, color);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, SIZE, SIZE);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
        glViewport(0, 0, SIZE, SIZE);
    }
    ~Target() {
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &color);
    }
};

// Each draw sets its colour and draws a point-sized triangle: the GL work per draw stays small, so
// the backend's own cost shows.
void record(gpu::Batch& batch, const gpu::PipelinePointer& pipeline, int draws) {
    batch.setPipeline(pipeline);
    for (int i = 0; i < draws; ++i) {
        batch._glUniform4f(8, float(i & 1), 0.0f, 1.0f, 1.0f);
        batch.draw(gpu::TRIANGLES, 3);
    }
}

template <typename Backend>
void BM_BackendBatch(benchmark::State& state) {
    Target target;
    auto backend = std::make_shared<Made<Backend>>();
    backend->syncCache();
    auto pipeline =
        gpu::Pipeline::create(gpu::Shader::createProgramById(UNIT_QUAD_COLOR_PROGRAM), std::make_shared<gpu::State>());
    gpu::Batch batch("bench");
    record(batch, pipeline, int(state.range(0)));
    backend->render(batch);
    glFinish();
    for (auto _ : state) {
        backend->render(batch);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    backend->shutdown();
}

void BM_HandLoop(benchmark::State& state) {
    Target target;
    auto backend = std::make_shared<Made<gpu::gl45::GL45Backend>>();
    const GLuint program = backend->getProgramID(gpu::Shader::createProgramById(UNIT_QUAD_COLOR_PROGRAM));
    glUseProgram(program);
    const int draws = int(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < draws; ++i) {
            glUniform4f(8, float(i & 1), 0.0f, 1.0f, 1.0f);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    glUseProgram(0);
    backend->shutdown();
}

} // namespace

BENCHMARK_TEMPLATE(BM_BackendBatch, gpu::gl45::GL45Backend)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_BackendBatch, gpu::gl41::GL41Backend)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandLoop)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return runGLBenchmarks(argc, argv);
}
