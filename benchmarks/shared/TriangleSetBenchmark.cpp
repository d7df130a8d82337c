// Precise picks through a triangle set's cell tree against a scan of every triangle, on the Stanford
// bunny (data/bunny.bin: uint32 vertex count, uint32 triangle count, float xyz per vertex, uint32 index
// triples, little-endian). The "mismatches" counter must stay 0: the tree must find the scan's hit.

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include "TriangleSet.h"

namespace {

std::string dataPath() {
    if (const char* env = std::getenv("ZORB_BENCHMARK_DATA")) {
        return std::string(env) + "/bunny.bin";
    }
    std::string source = __FILE__;
    const std::string folder = source.substr(0, source.find_last_of('/') + 1) + "data/bunny.bin";
    if (folder.front() == '/' || access(folder.c_str(), R_OK) == 0) {
        return folder;
    }
    // The source path is relative to the build folder; the executable lives one level below it.
    char exe[4096] = {};
    if (readlink("/proc/self/exe", exe, sizeof(exe) - 1) > 0) {
        std::string buildDir(exe);
        buildDir = buildDir.substr(0, buildDir.find_last_of('/'));
        buildDir = buildDir.substr(0, buildDir.find_last_of('/') + 1);
        return buildDir + folder;
    }
    return folder;
}

std::vector<Triangle> loadBunny() {
    std::vector<Triangle> triangles;
    FILE* file = std::fopen(dataPath().c_str(), "rb");
    if (!file) {
        return triangles;
    }
    uint32_t counts[2] = {};
    if (std::fread(counts, sizeof(uint32_t), 2, file) == 2) {
        std::vector<glm::vec3> vertices(counts[0]);
        std::vector<uint32_t> indices(size_t(counts[1]) * 3);
        if (std::fread(vertices.data(), sizeof(glm::vec3), vertices.size(), file) == vertices.size() &&
            std::fread(indices.data(), sizeof(uint32_t), indices.size(), file) == indices.size()) {
            for (size_t i = 0; i + 2 < indices.size(); i += 3) {
                if (indices[i] < counts[0] && indices[i + 1] < counts[0] && indices[i + 2] < counts[0]) {
                    triangles.push_back({vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]]});
                }
            }
        }
    }
    std::fclose(file);
    return triangles;
}

struct Path {
    glm::vec3 origin;
    glm::vec3 direction; // ray direction, or parabola velocity
    glm::vec3 acceleration;
};

struct Fixture {
    std::vector<Triangle> triangles;
    TriangleSet set;
    std::vector<Path> rays;
    std::vector<Path> arcs;

    Fixture() {
        triangles = loadBunny();
        for (const Triangle& triangle : triangles) {
            set.insert(triangle);
        }
        set.balanceTree();
        if (triangles.empty()) {
            return;
        }
        const AABox& bounds = set.getBounds();
        const glm::vec3 center = bounds.calcCenter();
        const float reach = glm::length(bounds.getScale());
        std::mt19937 random(1);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        auto onSphere = [&]() {
            const float z = 2.0f * unit(random) - 1.0f;
            const float azimuth = 6.2831853f * unit(random);
            const float r = std::sqrt(1.0f - z * z);
            return glm::vec3(r * std::cos(azimuth), r * std::sin(azimuth), z);
        };
        auto inBounds = [&]() {
            return bounds.getCorner() + bounds.getScale() * glm::vec3(unit(random), unit(random), unit(random));
        };
        for (int i = 0; i < 1024; ++i) {
            const glm::vec3 origin = center + reach * onSphere();
            rays.push_back({origin, glm::normalize(inBounds() - origin), glm::vec3(0.0f)});
            // Gravity in any direction (picks are made in model space); the arc passes through the target at t = 1.
            const glm::vec3 acceleration = 9.8f * onSphere();
            arcs.push_back({origin, inBounds() - origin - 0.5f * acceleration, acceleration});
        }
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

bool scanRay(const std::vector<Triangle>& triangles, const Path& ray, float& best) {
    bool hit = false;
    best = std::numeric_limits<float>::max();
    for (const Triangle& triangle : triangles) {
        float t;
        if (findRayTriangleIntersection(ray.origin, ray.direction, triangle, t) && t < best) {
            best = t;
            hit = true;
        }
    }
    return hit;
}

bool scanArc(const std::vector<Triangle>& triangles, const Path& arc, float& best) {
    bool hit = false;
    best = std::numeric_limits<float>::max();
    for (const Triangle& triangle : triangles) {
        float t;
        if (findParabolaTriangleIntersection(arc.origin, arc.direction, arc.acceleration, triangle, t) && t < best) {
            best = t;
            hit = true;
        }
    }
    return hit;
}

bool treeRay(TriangleSet& set, const Path& ray, float& distance) {
    distance = std::numeric_limits<float>::max();
    BoxFace face;
    Triangle triangle;
    return set.findRayIntersection(ray.origin, ray.direction, 1.0f / ray.direction, distance, face, triangle);
}

bool treeArc(TriangleSet& set, const Path& arc, float& distance) {
    distance = std::numeric_limits<float>::max();
    BoxFace face;
    Triangle triangle;
    return set.findParabolaIntersection(arc.origin, arc.direction, arc.acceleration, distance, face, triangle);
}

template <typename Tree, typename Scan>
void countAgreement(benchmark::State& state, const std::vector<Path>& paths, Tree tree, Scan scan) {
    Fixture& f = fixture();
    int hits = 0;
    int mismatches = 0;
    for (const Path& path : paths) {
        float treeDistance;
        float scanDistance;
        const bool treeHit = tree(f.set, path, treeDistance);
        const bool scanHit = scan(f.triangles, path, scanDistance);
        hits += scanHit ? 1 : 0;
        if (treeHit != scanHit || (treeHit && treeDistance != scanDistance)) {
            ++mismatches;
        }
    }
    state.counters["triangles"] = double(f.triangles.size());
    state.counters["paths"] = double(paths.size());
    state.counters["hits"] = hits;
    state.counters["mismatches"] = mismatches;
}

template <typename Pick>
void runPicks(benchmark::State& state, const std::vector<Path>& paths, Pick pick) {
    size_t i = 0;
    for (auto _ : state) {
        float distance;
        benchmark::DoNotOptimize(pick(paths[i++ % paths.size()], distance));
    }
    state.SetItemsProcessed(state.iterations());
}

bool haveMesh(benchmark::State& state) {
    if (fixture().triangles.empty()) {
        state.SkipWithError("bunny.bin not found (set ZORB_BENCHMARK_DATA)");
        return false;
    }
    return true;
}

void BM_RayTree(benchmark::State& state) {
    Fixture& f = fixture();
    if (haveMesh(state)) {
        countAgreement(state, f.rays, treeRay, scanRay);
        runPicks(state, f.rays, [&](const Path& ray, float& distance) { return treeRay(f.set, ray, distance); });
    }
}
BENCHMARK(BM_RayTree);

void BM_RayScan(benchmark::State& state) {
    Fixture& f = fixture();
    if (haveMesh(state)) {
        runPicks(state, f.rays, [&](const Path& ray, float& distance) { return scanRay(f.triangles, ray, distance); });
    }
}
BENCHMARK(BM_RayScan);

void BM_ParabolaTree(benchmark::State& state) {
    Fixture& f = fixture();
    if (haveMesh(state)) {
        countAgreement(state, f.arcs, treeArc, scanArc);
        runPicks(state, f.arcs, [&](const Path& arc, float& distance) { return treeArc(f.set, arc, distance); });
    }
}
BENCHMARK(BM_ParabolaTree);

void BM_ParabolaScan(benchmark::State& state) {
    Fixture& f = fixture();
    if (haveMesh(state)) {
        runPicks(state, f.arcs, [&](const Path& arc, float& distance) { return scanArc(f.triangles, arc, distance); });
    }
}
BENCHMARK(BM_ParabolaScan);

void BM_Balance(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        f.set.balanceTree();
    }
    state.counters["triangles"] = double(f.triangles.size());
}
BENCHMARK(BM_Balance);

} // namespace

BENCHMARK_MAIN();
