// Hull building beside Qhull and beside Bullet's own hull tools called directly, and the main loop's
// frame times while triangle meshes build on the pool.
#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionShapes/btShapeHull.h>
#include <LinearMath/btConvexHullComputer.h>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include "BenchmarkScenes.h"

using namespace physics_bench;

namespace {

QVector<glm::vec3> cloud(int count) {
    std::mt19937 random(11);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    QVector<glm::vec3> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        points.push_back(glm::vec3(normal(random), 0.5f * normal(random), 2.0f * normal(random)));
    }
    return points;
}

void ourHull(benchmark::State& state) {
    const QVector<glm::vec3> points = cloud(int(state.range(0)));
    for (auto _ : state) {
        btConvexHullShape* hull = ShapeFactory::buildHull(points);
        benchmark::DoNotOptimize(hull);
        delete hull;
    }
}

void qhullHull(benchmark::State& state) {
    const QVector<glm::vec3> points = cloud(int(state.range(0)));
    std::vector<coordT> coords;
    for (const glm::vec3& p : points) {
        coords.insert(coords.end(), {p.x, p.y, p.z});
    }
    for (auto _ : state) {
        qhT data;
        qhT* qh = &data;
        qh_zero(qh, stderr);
        char options[] = "qhull Qt";
        int exitCode = qh_new_qhull(qh, 3, points.size(), coords.data(), False, options, nullptr, stderr);
        benchmark::DoNotOptimize(exitCode);
        int curlong, totlong;
        qh_freeqhull(qh, !qh_ALL);
        qh_memfreeshort(qh, &curlong, &totlong);
    }
}

// The floor: Bullet's exact hull, then its 42-direction reduction.
void bulletHullTools(benchmark::State& state) {
    const QVector<glm::vec3> points = cloud(int(state.range(0)));
    std::vector<float> coords;
    for (const glm::vec3& p : points) {
        coords.insert(coords.end(), {p.x, p.y, p.z});
    }
    for (auto _ : state) {
        btConvexHullComputer computer;
        computer.compute(coords.data(), 3 * sizeof(float), points.size(), 0.0f, 0.0f);
        btConvexHullShape exact(reinterpret_cast<const btScalar*>(&computer.vertices[0]), computer.vertices.size(),
                                sizeof(btVector3));
        btShapeHull reduced(&exact);
        reduced.buildHull(exact.getMargin());
        benchmark::DoNotOptimize(reduced.numVertices());
    }
}

ShapeInfo gridMesh(int triangles, float salt) {
    const int side = int(std::floor(std::sqrt(triangles / 2.0)));
    ShapeInfo info;
    info.setParams(SHAPE_TYPE_STATIC_MESH, glm::vec3(side + salt));
    ShapeInfo::PointList points;
    points.reserve((side + 1) * (side + 1));
    for (int i = 0; i <= side; ++i) {
        for (int j = 0; j <= side; ++j) {
            points.push_back(glm::vec3(i + salt, 0.1f * std::sin(i * 0.7f + j * 0.3f), j));
        }
    }
    QVector<int32_t> indices;
    indices.reserve(side * side * 6);
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            const int a = i * (side + 1) + j;
            indices << a << a + 1 << a + side + 1 << a + 1 << a + side + 2 << a + side + 1;
        }
    }
    info.setPointCollection({points});
    info.setTriangleIndices(indices);
    return info;
}

// A 90 Hz main loop stepping a small scene; with meshes > 0 the pool builds meshes of that many
// triangles one after another meanwhile. Reports the 99th percentile of the frames' work.
void mainLoopWhileMeshesBuild(benchmark::State& state) {
    const int triangles = int(state.range(0));
    const int frames = 540;
    std::vector<double> workMs;
    for (auto _ : state) {
        EngineWorld world(pile(200));
        // Descriptions hashed up front, as an entity's shape description is computed once.
        std::vector<ShapeInfo> meshes;
        if (triangles > 0) {
            for (int i = 0; i < 64; ++i) {
                meshes.push_back(gridMesh(triangles, 0.001f * i));
                meshes.back().getHash();
            }
        }
        size_t next = 0;
        uint32_t delivered = 0;
        if (!meshes.empty()) {
            world.fixture.shapes.acquireShape(meshes[next++ % meshes.size()]);
        }
        auto tick = std::chrono::steady_clock::now();
        for (int frame = 0; frame < frames; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            QCoreApplication::processEvents();
            world.frame();
            const auto end = std::chrono::steady_clock::now();
            workMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            // Outside the measured work: drop the delivered mesh and ask for the next build.
            if (!meshes.empty() && world.fixture.shapes.deliveryCount() > delivered) {
                delivered = world.fixture.shapes.deliveryCount();
                const ShapeInfo& done = meshes[(next - 1) % meshes.size()];
                world.fixture.shapes.releaseShape(world.fixture.shapes.acquireShapeByKey(done.getHash()));
                world.fixture.shapes.purgeUnused();
                world.fixture.shapes.acquireShape(meshes[next++ % meshes.size()]);
            }
            tick += std::chrono::microseconds(11111);
            std::this_thread::sleep_until(tick);
        }
        // Let the last build finish so nothing outlives the cache.
        while (world.fixture.shapes.getNumPending() > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        state.counters["meshesBuilt"] = double(delivered);
    }
    std::sort(workMs.begin(), workMs.end());
    state.counters["p50_ms"] = workMs[workMs.size() / 2];
    state.counters["p99_ms"] = workMs[size_t(workMs.size() * 0.99)];
}

} // namespace

BENCHMARK(ourHull)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(qhullHull)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(bulletHullTools)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(mainLoopWhileMeshesBuild)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
