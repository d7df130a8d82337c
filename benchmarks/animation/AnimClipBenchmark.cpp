// Sampling a playing clip, per joint, beside a bare glm mix/slerp loop over the same keys.

#include <benchmark/benchmark.h>

#include <glm/gtx/compatibility.hpp>

#include "AnimBenchmarkFixtures.h"
#include "AnimClip.h"

namespace {
using namespace animbench;

void BM_ClipSample(benchmark::State& state) {
    AnimationSource::set(std::make_shared<LoadedAnimations>());
    auto clip = std::make_shared<AnimClip>("walk", "walk.fbx", 0.0f, 30.0f, 1.0f, true, false);
    clip->setSkeleton(std::make_shared<AnimSkeleton>(bodyModel()));
    const AnimVariantMap vars;
    const AnimContext context;
    AnimVariantMap triggers;
    clip->evaluate(vars, context, 0.0f, triggers); // retargets once
    for (auto _ : state) {
        benchmark::DoNotOptimize(clip->evaluate(vars, context, 1.0f / 97.0f, triggers).data());
    }
    state.SetItemsProcessed(state.iterations() * JOINT_COUNT);
    AnimationSource::set(nullptr);
}
BENCHMARK(BM_ClipSample);

void BM_ClipSample_GlmFloor(benchmark::State& state) {
    auto model = clipModel(31, 0);
    std::vector<std::vector<AnimPose>> keys;
    for (const zbm::AnimationFrame& frame : model->animationFrames) {
        std::vector<AnimPose> poses;
        for (int j = 0; j < JOINT_COUNT; ++j) {
            poses.emplace_back(frame.rotations[j], frame.translations[j]);
        }
        keys.push_back(poses);
    }
    std::vector<AnimPose> out(JOINT_COUNT);
    float frame = 0.0f;
    for (auto _ : state) {
        frame += 30.0f / 97.0f;
        if (frame >= 30.0f) {
            frame -= 30.0f;
        }
        const int prev = (int)frame;
        const float alpha = frame - prev;
        const std::vector<AnimPose>& a = keys[prev];
        const std::vector<AnimPose>& b = keys[prev + 1];
        for (int j = 0; j < JOINT_COUNT; ++j) {
            out[j] = AnimPose(glm::mix(a[j].scale(), b[j].scale(), alpha), glm::slerp(a[j].rot(), b[j].rot(), alpha),
                              glm::mix(a[j].trans(), b[j].trans(), alpha));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * JOINT_COUNT);
}
BENCHMARK(BM_ClipSample_GlmFloor);
} // namespace

BENCHMARK_MAIN();
