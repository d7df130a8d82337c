// Transform composition, inversion and matrix building against the same work on glm 4x4 matrices.
// Each case runs over a ring of 64 varied operands of one kind.

#include <vector>

#include <benchmark/benchmark.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Transform.h"

namespace {

enum Kind { IDENTITY, TRANSLATION, ROTATION_TRANSLATION, UNIFORM_SCALE, NON_UNIFORM_NO_ROTATION, NON_UNIFORM };
const char* const KIND_NAMES[] = {"identity",
                                  "translation",
                                  "rotation+translation",
                                  "uniform scale+rotation",
                                  "non-uniform scale",
                                  "non-uniform scale+rotation"};
const int RING = 64;

Transform makeTransform(int kind, int i) {
    Transform t;
    float f = float(i) / RING;
    glm::quat rotation = glm::angleAxis(0.3f + f, glm::normalize(glm::vec3(1.0f + f, 2.0f, -1.0f)));
    glm::vec3 translation(1.0f + f, -2.0f, 3.0f * f + 0.5f);
    switch (kind) {
    case IDENTITY:
        break;
    case TRANSLATION:
        t.setTranslation(translation);
        break;
    case ROTATION_TRANSLATION:
        t.setRotation(rotation);
        t.setTranslation(translation);
        break;
    case UNIFORM_SCALE:
        t.setRotation(rotation);
        t.setUniformScale(1.5f + f);
        t.setTranslation(translation);
        break;
    case NON_UNIFORM_NO_ROTATION:
        t.setScale(glm::vec3(1.5f + f, 0.5f, 2.0f));
        t.setTranslation(translation);
        break;
    default:
        t.setRotation(rotation);
        t.setScale(glm::vec3(1.5f + f, 0.5f, 2.0f));
        t.setTranslation(translation);
        break;
    }
    return t;
}

struct Operands {
    explicit Operands(int kind) {
        for (int i = 0; i < RING; ++i) {
            transforms.push_back(makeTransform(kind, i));
            const Transform& t = transforms.back();
            matrices.push_back(glm::translate(glm::mat4(1.0f), t.getTranslation()) * glm::mat4_cast(t.getRotation()) *
                               glm::scale(glm::mat4(1.0f), t.getScale()));
        }
    }
    std::vector<Transform> transforms;
    std::vector<glm::mat4> matrices;
};

void transformMult(benchmark::State& state) {
    Operands operands(int(state.range(0)));
    state.SetLabel(KIND_NAMES[state.range(0)]);
    Transform result;
    int i = 0;
    for (auto _ : state) {
        Transform::mult(result, operands.transforms[i], operands.transforms[(i + 1) & (RING - 1)]);
        benchmark::DoNotOptimize(result);
        i = (i + 1) & (RING - 1);
    }
}

void matrixMult(benchmark::State& state) {
    Operands operands(int(state.range(0)));
    state.SetLabel(KIND_NAMES[state.range(0)]);
    int i = 0;
    for (auto _ : state) {
        glm::mat4 result = operands.matrices[i] * operands.matrices[(i + 1) & (RING - 1)];
        benchmark::DoNotOptimize(result);
        i = (i + 1) & (RING - 1);
    }
}

// Each result is the next left operand, as in a walk down a parent chain, so a result has to read back
// quickly right after it is written (wide reads across members of a fresh result stall here). Every
// eighth step restarts from an operand to keep the values bounded.
void transformMultChained(benchmark::State& state) {
    Operands operands(int(state.range(0)));
    state.SetLabel(KIND_NAMES[state.range(0)]);
    Transform result = operands.transforms[0];
    int i = 0;
    for (auto _ : state) {
        Transform::mult(result, result, operands.transforms[i]);
        if ((i & 7) == 7) {
            result = operands.transforms[i];
        }
        benchmark::DoNotOptimize(result);
        i = (i + 1) & (RING - 1);
    }
}

void matrixMultChained(benchmark::State& state) {
    Operands operands(int(state.range(0)));
    state.SetLabel(KIND_NAMES[state.range(0)]);
    glm::mat4 result = operands.matrices[0];
    int i = 0;
    for (auto _ : state) {
        result = result * operands.matrices[i];
        if ((i & 7) == 7) {
            result = operands.matrices[i];
        }
        benchmark::DoNotOptimize(result);
        i = (i + 1) & (RING - 1);
    }
}

void transformInverse(benchmark::State& state) {
    Operands operands(int(state.range(0)));
    state.SetLabel(KIND_NAMES[state.range(0)]);
    Transform result;
    int i = 0;
    for (auto _ : state) {
        operands.transforms[i].inverse(result);
        benchmark::DoNotOptimize(result);
        i = (i + 1) & (RING - 1);
    }
}

void matrixInverse(benchmark::State& state) {
    Operands operands(int(state.range(0)));
    state.SetLabel(KIND_NAMES[state.range(0)]);
    int i = 0;
    for (auto _ : state) {
        glm::mat4 result = glm::inverse(operands.matrices[i]);
        benchmark::DoNotOptimize(result);
        i = (i + 1) & (RING - 1);
    }
}

void transformGetMatrix(benchmark::State& state) {
    Operands operands(int(state.range(0)));
    state.SetLabel(KIND_NAMES[state.range(0)]);
    glm::mat4 result;
    int i = 0;
    for (auto _ : state) {
        operands.transforms[i].getMatrix(result);
        benchmark::DoNotOptimize(result);
        i = (i + 1) & (RING - 1);
    }
}

// The plain way to build the same matrix from the components.
void matrixCompose(benchmark::State& state) {
    Operands operands(int(state.range(0)));
    state.SetLabel(KIND_NAMES[state.range(0)]);
    int i = 0;
    for (auto _ : state) {
        const Transform& t = operands.transforms[i];
        glm::mat4 result = glm::translate(glm::mat4(1.0f), t.getTranslation()) * glm::mat4_cast(t.getRotation()) *
                           glm::scale(glm::mat4(1.0f), t.getScale());
        benchmark::DoNotOptimize(result);
        i = (i + 1) & (RING - 1);
    }
}

} // namespace

BENCHMARK(transformMult)->DenseRange(IDENTITY, NON_UNIFORM);
BENCHMARK(matrixMult)->DenseRange(IDENTITY, NON_UNIFORM);
BENCHMARK(transformMultChained)->DenseRange(IDENTITY, NON_UNIFORM);
BENCHMARK(matrixMultChained)->DenseRange(IDENTITY, NON_UNIFORM);
BENCHMARK(transformInverse)->DenseRange(IDENTITY, NON_UNIFORM);
BENCHMARK(matrixInverse)->DenseRange(IDENTITY, NON_UNIFORM);
BENCHMARK(transformGetMatrix)->DenseRange(IDENTITY, NON_UNIFORM);
BENCHMARK(matrixCompose)->DenseRange(IDENTITY, NON_UNIFORM);

BENCHMARK_MAIN();
