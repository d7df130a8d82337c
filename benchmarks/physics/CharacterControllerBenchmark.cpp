// One sub-step of the own avatar's controller against Bullet's kinematic character controller on
// the same capsule and floors.
#include <cmath>

#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>

#include "BenchmarkScenes.h"

using namespace physics_bench;

namespace {

constexpr float RADIUS = 0.3f;
constexpr float HALF_HEIGHT = 0.6f;

// A floor of boxes with some steps, the same in both worlds.
std::vector<std::pair<glm::vec3, glm::vec3>> floorBoxes() {
    std::vector<std::pair<glm::vec3, glm::vec3>> boxes;
    boxes.push_back({glm::vec3(100.0f, 0.5f, 100.0f), glm::vec3(0.0f, -0.5f, 0.0f)});
    for (int i = 0; i < 20; ++i) {
        const float angle = i * 0.314f;
        boxes.push_back({glm::vec3(0.5f, 0.1f, 0.5f), glm::vec3(8.0f * std::cos(angle), 0.1f, 8.0f * std::sin(angle))});
    }
    return boxes;
}

glm::vec3 walkDirection(int frame) {
    const float angle = frame * 0.005f;
    return glm::vec3(-std::sin(angle), 0.0f, std::cos(angle));
}

void ourController(benchmark::State& state) {
    physics_test::EngineFixture fixture;
    for (const auto& box : floorBoxes()) {
        fixture.add(physics_test::boxInfo(box.first), MOTION_TYPE_STATIC, box.second);
    }
    physics_test::TestCharacterController avatar;
    avatar.setPhysicsEngine(fixture.engine);
    avatar.setLocalBoundingBox(glm::vec3(-RADIUS, 0.0f, -RADIUS),
                               glm::vec3(2.0f * RADIUS, 2.0f * (RADIUS + HALF_HEIGHT), 2.0f * RADIUS));
    avatar.setFlightPreferred(false);
    fixture.engine->setCharacterController(&avatar);
    glm::vec3 position(8.0f, 0.0f, 0.0f);
    glm::quat rotation;
    int frame = 0;
    for (auto _ : state) {
        avatar.clearMotors();
        avatar.addMotor(1.5f * walkDirection(frame++), glm::quat(), 0.1f, 1.0f);
        avatar.setPositionAndOrientation(position, rotation);
        avatar.preSimulation();
        fixture.engine->stepSimulation(SUBSTEP);
        avatar.postSimulation();
        fixture.engine->getChangedMotionStates();
        avatar.getAvatarPositionAndOrientation(position, rotation);
    }
    fixture.engine->setCharacterController(nullptr);
}

void bulletKinematicController(benchmark::State& state) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btGhostPairCallback ghostPairs;
    broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(0.0f, -9.8f, 0.0f));
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    for (const auto& box : floorBoxes()) {
        shapes.push_back(std::make_unique<btBoxShape>(glmToBullet(box.first)));
        objects.push_back(std::make_unique<btCollisionObject>());
        objects.back()->setCollisionShape(shapes.back().get());
        objects.back()->setWorldTransform(btTransform(btQuaternion::getIdentity(), glmToBullet(box.second)));
        world.addCollisionObject(objects.back().get());
    }
    btCapsuleShape capsule(RADIUS, 2.0f * HALF_HEIGHT);
    btPairCachingGhostObject ghost;
    ghost.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(8.0f, RADIUS + HALF_HEIGHT, 0.0f)));
    ghost.setCollisionShape(&capsule);
    ghost.setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
    btKinematicCharacterController controller(&ghost, &capsule, 0.35f);
    world.addCollisionObject(&ghost, btBroadphaseProxy::CharacterFilter,
                             btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
    world.addAction(&controller);
    int frame = 0;
    for (auto _ : state) {
        controller.setWalkDirection(glmToBullet(1.5f * SUBSTEP * walkDirection(frame++)));
        world.stepSimulation(SUBSTEP, 6, SUBSTEP);
    }
    world.removeAction(&controller);
    world.removeCollisionObject(&ghost);
    for (auto& object : objects) {
        world.removeCollisionObject(object.get());
    }
}

} // namespace

BENCHMARK(ourController)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(bulletKinematicController)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
