#include <benchmark/benchmark.h>

#include <vector>

#include <glm/gtc/packing.hpp>

#include "Storage.h"
#include "gpu/Texture.h"

// Irradiance of a 2048² cube against a loop that only sums its texels.
namespace {

gpu::TexturePointer makeCube() {
    constexpr uint16_t WIDTH = 2048;
    auto cube = gpu::Texture::createCube(gpu::Element::COLOR_R11G11B10, WIDTH, 1);
    cube->setStoredMipFormat(gpu::Element::COLOR_R11G11B10);
    std::vector<uint32_t> face(size_t(WIDTH) * WIDTH);
    for (size_t i = 0; i < face.size(); ++i) {
        face[i] = glm::packF2x11_1x10(glm::vec3(float(i % 97) / 97.0f, 0.5f, float(i % 13) / 13.0f));
    }
    for (uint8_t f = 0; f < 6; ++f) {
        cube->assignStoredMipFace(0, f, face.size() * 4, reinterpret_cast<const uint8_t*>(face.data()));
    }
    return cube;
}

} // namespace

static void BM_Irradiance2048(benchmark::State& state) {
    const auto cube = makeCube();
    std::vector<glm::vec3> coefficients;
    for (auto _ : state) {
        gpu::sphericalHarmonicsFromTexture(*cube, coefficients, 3, gpu::BackendTarget::GL45);
        benchmark::DoNotOptimize(coefficients.data());
    }
}
BENCHMARK(BM_Irradiance2048)->Unit(benchmark::kMillisecond);

static void BM_SumTexels2048(benchmark::State& state) {
    const auto cube = makeCube();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint8_t f = 0; f < 6; ++f) {
            const auto bytes = cube->getStorage()->getMipFace(0, f);
            const uint32_t* texels = reinterpret_cast<const uint32_t*>(bytes->data());
            const size_t count = bytes->size() / 4;
            for (size_t i = 0; i < count; ++i) {
                sum += texels[i];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SumTexels2048)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
