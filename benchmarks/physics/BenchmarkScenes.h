#pragma once

// The benchmark scenes, built the same way in plain Bullet and through the engine.

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <btBulletDynamicsCommon.h>

#include "PhysicsTestFixtures.h"

namespace physics_bench {

constexpr float SUBSTEP = 1.0f / 90.0f;

struct Body {
    enum Kind { Box, Hull };
    Kind kind;
    glm::vec3 halfExtents;
    glm::vec3 position;
    float mass;
    QVector<glm::vec3> points;
};

struct Scene {
    std::vector<Body> bodies;
    std::vector<std::pair<int, int>> chain; // point-to-point links between bodies
    bool meshFloor{false};
};

inline ShapeInfo infoOf(const Body& body) {
    ShapeInfo info;
    if (body.kind == Body::Box) {
        info.setParams(SHAPE_TYPE_BOX, body.halfExtents);
    } else {
        info.setParams(SHAPE_TYPE_SIMPLE_HULL, body.halfExtents);
        info.setPointCollection({body.points});
    }
    return info;
}

inline ShapeInfo meshFloorInfo() {
    ShapeInfo info;
    info.setParams(SHAPE_TYPE_STATIC_MESH, glm::vec3(50.0f));
    ShapeInfo::PointList points;
    QVector<int32_t> indices;
    const int n = 40;
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j) {
            const float x = -50.0f + 100.0f * i / n;
            const float z = -50.0f + 100.0f * j / n;
            points.push_back(glm::vec3(x, 0.3f * std::sin(x * 0.3f) * std::cos(z * 0.3f), z));
        }
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const int a = i * (n + 1) + j;
            indices << a << a + 1 << a + n + 1 << a + 1 << a + n + 2 << a + n + 1;
        }
    }
    info.setPointCollection({points});
    info.setTriangleIndices(indices);
    return info;
}

inline Scene pile(int count) {
    Scene scene;
    const int side = int(std::ceil(std::cbrt(double(count))));
    for (int i = 0; i < count; ++i) {
        const int x = i % side, z = (i / side) % side, y = i / (side * side);
        scene.bodies.push_back({Body::Box,
                                glm::vec3(0.5f),
                                glm::vec3(x * 1.02f - side * 0.5f, 0.5f + y * 1.02f, z * 1.02f - side * 0.5f),
                                1.0f,
                                {}});
    }
    return scene;
}

inline Scene falling(int count) {
    Scene scene;
    const int side = int(std::ceil(std::sqrt(double(count) / 10.0)));
    for (int i = 0; i < count; ++i) {
        const int x = i % side, z = (i / side) % side, y = i / (side * side);
        scene.bodies.push_back(
            {Body::Box, glm::vec3(0.5f), glm::vec3(x * 2.0f - side, 5.0f + y * 2.0f, z * 2.0f - side), 1.0f, {}});
    }
    return scene;
}

inline Scene pyramid(int count) {
    Scene scene;
    int layerSide = 1;
    while (layerSide * (layerSide + 1) * (2 * layerSide + 1) / 6 < count) {
        ++layerSide;
    }
    int made = 0;
    for (int layer = 0; layerSide - layer > 0 && made < count; ++layer) {
        const int n = layerSide - layer;
        for (int i = 0; i < n && made < count; ++i) {
            for (int j = 0; j < n && made < count; ++j, ++made) {
                scene.bodies.push_back({Body::Box,
                                        glm::vec3(0.5f),
                                        glm::vec3((i - n / 2.0f) * 1.0f, 0.5f + layer * 1.0f, (j - n / 2.0f) * 1.0f),
                                        1.0f,
                                        {}});
            }
        }
    }
    return scene;
}

inline Scene chain(int count) {
    Scene scene;
    for (int i = 0; i < count; ++i) {
        scene.bodies.push_back(
            {Body::Box, glm::vec3(0.5f, 0.1f, 0.1f), glm::vec3(i * 1.0f, 20.0f, 0.0f), i == 0 ? 0.0f : 1.0f, {}});
        if (i > 0) {
            scene.chain.push_back({i - 1, i});
        }
    }
    return scene;
}

inline Scene hullsOnMesh(int count) {
    Scene scene;
    scene.meshFloor = true;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    const int side = int(std::ceil(std::sqrt(double(count) / 4.0)));
    for (int i = 0; i < count; ++i) {
        QVector<glm::vec3> points;
        for (int k = 0; k < 20; ++k) {
            points.push_back(glm::vec3(unit(random), unit(random), unit(random)));
        }
        const int x = i % side, z = (i / side) % side, y = i / (side * side);
        scene.bodies.push_back({Body::Hull, glm::vec3(0.5f),
                                glm::vec3(x * 1.5f - side * 0.75f, 2.0f + y * 1.5f, z * 1.5f - side * 0.75f), 1.0f,
                                points});
    }
    return scene;
}

// The scene in a world of Bullet's own, stepped as Bullet's demos do.
class PlainWorld {
public:
    explicit PlainWorld(const Scene& scene)
        : dispatcher(&configuration), world(&dispatcher, &broadphase, &solver, &configuration) {
        world.setGravity(btVector3(0.0f, -9.8f, 0.0f));
        if (scene.meshFloor) {
            const ShapeInfo info = meshFloorInfo();
            shapes.emplace_back(ShapeFactory::buildShape(info));
        } else {
            shapes.emplace_back(new btBoxShape(btVector3(200.0f, 0.5f, 200.0f)));
        }
        addBody(shapes.back().get(), 0.0f, btVector3(0.0f, scene.meshFloor ? 0.0f : -0.5f, 0.0f));
        for (const Body& body : scene.bodies) {
            shapes.emplace_back(ShapeFactory::buildShape(infoOf(body)));
            addBody(shapes.back().get(), body.mass, glmToBullet(body.position));
        }
        for (const auto& link : scene.chain) {
            constraints.push_back(
                std::make_unique<btPoint2PointConstraint>(*bodies[link.first + 1], *bodies[link.second + 1],
                                                          btVector3(0.5f, 0.0f, 0.0f), btVector3(-0.5f, 0.0f, 0.0f)));
            world.addConstraint(constraints.back().get(), false);
        }
    }
    ~PlainWorld() {
        for (auto& constraint : constraints) {
            world.removeConstraint(constraint.get());
        }
        for (auto& body : bodies) {
            world.removeRigidBody(body.get());
        }
        bodies.clear();
        for (auto& shape : shapes) {
            ShapeFactory::destroyShape(shape.release());
        }
    }
    void frame() { world.stepSimulation(SUBSTEP, 6, SUBSTEP); }

private:
    void addBody(btCollisionShape* shape, float mass, const btVector3& position) {
        btVector3 inertia(0, 0, 0);
        if (mass > 0.0f) {
            shape->calculateLocalInertia(mass, inertia);
        }
        motionStates.push_back(
            std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), position)));
        btRigidBody::btRigidBodyConstructionInfo info(mass, motionStates.back().get(), shape, inertia);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        bodies.back()->setSleepingThresholds(0.05f, 0.087266f);
        bodies.back()->setRestitution(0.5f);
        bodies.back()->setFriction(0.5f);
        world.addRigidBody(bodies.back().get(), 1, 0xFFFF);
    }

    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btDefaultMotionState>> motionStates;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btPoint2PointConstraint>> constraints;
};

// The scene as the application drives it through the engine, once a frame.
class EngineWorld {
public:
    explicit EngineWorld(const Scene& scene) {
        if (scene.meshFloor) {
            const ShapeInfo info = meshFloorInfo();
            fixture.shapes.acquireShape(info);
            QElapsedTimer timer;
            timer.start();
            while (fixture.shapes.deliveryCount() == 0 && timer.elapsed() < 30000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            fixture.add(info, MOTION_TYPE_STATIC, glm::vec3(0.0f));
        } else {
            fixture.add(physics_test::boxInfo(glm::vec3(200.0f, 0.5f, 200.0f)), MOTION_TYPE_STATIC,
                        glm::vec3(0.0f, -0.5f, 0.0f));
        }
        PhysicsEngine::Transaction transaction;
        for (const Body& body : scene.bodies) {
            auto state = std::make_unique<physics_test::TestMotionState>(
                infoOf(body), body.mass > 0.0f ? MOTION_TYPE_DYNAMIC : MOTION_TYPE_STATIC, body.position);
            state->massOverride = std::make_unique<float>(body.mass);
            state->gravity = glm::vec3(0.0f, -9.8f, 0.0f);
            state->locallyOwned = true;
            transaction.objectsToAdd.push_back(state.get());
            fixture.states.push_back(std::move(state));
        }
        fixture.engine->processTransaction(transaction);
        for (const auto& link : scene.chain) {
            auto constraint = std::make_shared<physics_test::TestConstraint>(
                QUuid::createUuid(), fixture.states[link.first + 1]->getRigidBody(),
                fixture.states[link.second + 1]->getRigidBody());
            fixture.engine->addDynamic(constraint);
        }
    }
    void frame() {
        PhysicsEngine& engine = *fixture.engine;
        engine.processTransaction(transaction);
        engine.forEachDynamic([](EntityDynamicPointer dynamic) { dynamic->prepareForPhysicsSimulation(); });
        engine.stepSimulation(SUBSTEP);
        if (engine.hasOutgoingChanges()) {
            events += engine.getCollisionEvents().size();
            engine.getChangedMotionStates();
            engine.getDeactivatedMotionStates();
            pairs += engine.getContactMap().size();
        }
    }
    physics_test::EngineFixture fixture;
    PhysicsEngine::Transaction transaction;
    size_t events{0};
    size_t pairs{0};
};

} // namespace physics_bench
