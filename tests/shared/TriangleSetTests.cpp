#include <cmath>
#include <limits>
#include <random>

#include <QtTest/QtTest>

#include <glm/glm.hpp>
#include <glm/gtc/constants.hpp>

#include "TestHome.h"
#include "TriangleSet.h"

namespace {

const float MAXF = std::numeric_limits<float>::max();

// A lumpy sphere: a latitude/longitude grid with a noisy radius, so cells get uneven triangles.
std::vector<Triangle> lumpySphere(int rings, int segments, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(0.8f, 1.2f);
    std::vector<glm::vec3> points;
    for (int ring = 0; ring <= rings; ++ring) {
        const float polar = glm::pi<float>() * ring / rings;
        for (int segment = 0; segment < segments; ++segment) {
            const float azimuth = glm::two_pi<float>() * segment / segments;
            const float radius = (ring == 0 || ring == rings) ? 1.0f : noise(random);
            points.push_back(radius * glm::vec3(std::sin(polar) * std::cos(azimuth), std::cos(polar),
                                                std::sin(polar) * std::sin(azimuth)));
        }
    }
    std::vector<Triangle> triangles;
    auto at = [&](int ring, int segment) { return points[ring * segments + (segment % segments)]; };
    for (int ring = 0; ring < rings; ++ring) {
        for (int segment = 0; segment < segments; ++segment) {
            // Outward-facing: counter-clockwise seen from outside.
            triangles.push_back({at(ring, segment), at(ring, segment + 1), at(ring + 1, segment)});
            triangles.push_back({at(ring, segment + 1), at(ring + 1, segment + 1), at(ring + 1, segment)});
        }
    }
    return triangles;
}

struct BruteForceHit {
    bool hit{false};
    float distance{MAXF};
};

BruteForceHit bruteForceRay(const std::vector<Triangle>& triangles, const glm::vec3& origin, const glm::vec3& direction,
                            bool allowBackface) {
    BruteForceHit result;
    for (const Triangle& triangle : triangles) {
        float t;
        if (findRayTriangleIntersection(origin, direction, triangle, t, allowBackface) && t < result.distance) {
            result = {true, t};
        }
    }
    return result;
}

BruteForceHit bruteForceParabola(const std::vector<Triangle>& triangles, const glm::vec3& origin,
                                 const glm::vec3& velocity, const glm::vec3& acceleration, bool allowBackface) {
    BruteForceHit result;
    for (const Triangle& triangle : triangles) {
        float t;
        if (findParabolaTriangleIntersection(origin, velocity, acceleration, triangle, t, allowBackface) &&
            t < result.distance) {
            result = {true, t};
        }
    }
    return result;
}

int maxDepth(const TriangleSet::TriangleTreeCell& cell) {
    int depth = cell.getDepth();
    for (int i = 0; i < 2; ++i) {
        if (cell.getChild(i)) {
            depth = std::max(depth, maxDepth(*cell.getChild(i)));
        }
    }
    return depth;
}

// A small triangle near a point, so a test can pin the set's bounds.
Triangle speck(const glm::vec3& at) {
    return {at, at + glm::vec3(0.01f, 0, 0), at + glm::vec3(0, 0.01f, 0)};
}

} // namespace

class TriangleSetTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptySet() {
        TriangleSet set;
        QVERIFY(!set.isBalanced());
        float distance = 5.0f;
        BoxFace face = MIN_X_FACE;
        Triangle triangle{};
        QVERIFY(!set.findRayIntersection(glm::vec3(-1), glm::vec3(1), glm::vec3(1), distance, face, triangle));
        QVERIFY(set.isBalanced());
        QVERIFY(!set.findParabolaIntersection(glm::vec3(-1), glm::vec3(1), glm::vec3(0, -1, 0), distance, face,
                                              triangle, false));
        QCOMPARE(distance, 5.0f);
        QCOMPARE(face, MIN_X_FACE);
    }

    void boundsAndPlacement() {
        TriangleSet set;
        // A cube of bounds: the first split is along x at 1.
        set.insert(speck({0, 0, 0}));
        set.insert({{2, 2, 2}, {1.99f, 2, 2}, {2, 1.99f, 2}});
        QCOMPARE(set.getBounds().getCorner(), glm::vec3(0));
        QCOMPARE(set.getBounds().getScale(), glm::vec3(2));
        const Triangle straddling{{0.5f, 1, 1}, {1.5f, 1, 1}, {1, 1.5f, 1}};
        set.insert(straddling);
        set.balanceTree();
        const auto& root = set.getTree();
        QCOMPARE(root.getPopulation(), 3);
        QCOMPARE(root.getTriangleIndices(), std::vector<size_t>{2});
        QVERIFY(root.getChild(0) && root.getChild(1));
        QCOMPARE(root.getChild(0)->getBounds(), AABox(glm::vec3(0), glm::vec3(1, 2, 2)));
        QCOMPARE(root.getChild(1)->getBounds(), AABox(glm::vec3(1, 0, 0), glm::vec3(1, 2, 2)));
        // Child 0 is twice as tall as wide (and deep): it splits along y.
        const auto& lower = root.getChild(0);
        QVERIFY(lower->getChild(0));
        QCOMPARE(lower->getChild(0)->getBounds(), AABox(glm::vec3(0), glm::vec3(1, 1, 2)));
        // The specks go all the way down.
        QCOMPARE(maxDepth(root), TriangleSet::MAX_DEPTH);
    }

    void insertAfterQueryRebuilds() {
        TriangleSet set;
        set.insert({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        const glm::vec3 direction(0, 0, -1);
        float distance = MAXF;
        BoxFace face;
        Triangle triangle;
        QVERIFY(set.findRayIntersection({0.2f, 0.2f, 5}, direction, 1.0f / direction, distance, face, triangle));
        QCOMPARE(distance, 5.0f);
        QVERIFY(set.isBalanced());

        const Triangle nearer{{0, 0, 2}, {1, 0, 2}, {0, 1, 2}};
        set.insert(nearer);
        QVERIFY(!set.isBalanced());
        distance = MAXF;
        QVERIFY(set.findRayIntersection({0.2f, 0.2f, 5}, direction, 1.0f / direction, distance, face, triangle));
        QCOMPARE(distance, 3.0f);
        QCOMPARE(face, UNKNOWN_FACE);
        QCOMPARE(triangle.v0, nearer.v0);

        // A copy has its own tree over its own triangles.
        TriangleSet copy(set);
        set.clear();
        distance = MAXF;
        QVERIFY(copy.findRayIntersection({0.2f, 0.2f, 5}, direction, 1.0f / direction, distance, face, triangle));
        QCOMPARE(distance, 3.0f);
    }

    void badTrianglesNeverHit() {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        TriangleSet set;
        set.insert({{nan, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        set.insert({{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}); // degenerate, across the ray
        const Triangle good{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        set.insert(good);
        // Bounds hold only real vertices.
        QCOMPARE(set.getBounds(), AABox(glm::vec3(0), glm::vec3(2, 2, 1)));
        const glm::vec3 direction(0, 0, -1);
        float distance = MAXF;
        BoxFace face;
        Triangle triangle;
        QVERIFY(set.findRayIntersection({0.2f, 0.2f, 5}, direction, 1.0f / direction, distance, face, triangle, true,
                                        true));
        QCOMPARE(distance, 5.0f);
        QCOMPARE(triangle.v1, good.v1);
        distance = MAXF;
        QVERIFY(set.findParabolaIntersection({0.2f, 0.2f, 5}, glm::vec3(0), direction, distance, face, triangle, true,
                                             true));
        QVERIFY(std::fabs(distance - std::sqrt(10.0f)) < 1e-5f);
    }

    void backFaces() {
        TriangleSet set;
        for (int i = 0; i < 8; ++i) {
            set.insert(speck({float(i), float(i), float(i)}));
        }
        // Facing -z, away from a ray coming down from +z; a front-facing one farther down.
        const Triangle back{{3, 3, 3}, {3, 4, 3}, {4, 3, 3}};
        const Triangle front{{3, 3, 1}, {4, 3, 1}, {3, 4, 1}};
        set.insert(back);
        set.insert(front);
        const glm::vec3 origin(3.2f, 3.2f, 10);
        const glm::vec3 direction(0, 0, -1);
        float distance = MAXF;
        BoxFace face;
        Triangle triangle;
        QVERIFY(set.findRayIntersection(origin, direction, 1.0f / direction, distance, face, triangle));
        QCOMPARE(distance, 9.0f);
        QVERIFY(set.findRayIntersection(origin, direction, 1.0f / direction, distance, face, triangle, true, true));
        QCOMPARE(distance, 7.0f);
        QCOMPARE(triangle.v1, back.v1);
    }

    void coarseMode() {
        TriangleSet set;
        set.insert(speck({0, 0, 0}));
        set.insert(speck({3.99f, 1.99f, 1.99f}));
        const glm::vec3 direction(1, 0, 0);
        float distance = MAXF;
        BoxFace face = MIN_X_FACE;
        Triangle triangle{glm::vec3(1), glm::vec3(1), glm::vec3(1)};
        // From outside: the entry distance of the nearest child box; no triangle is tested.
        QVERIFY(set.findRayIntersection({-3, 0.001f, 0.001f}, direction, 1.0f / direction, distance, face, triangle,
                                        false));
        QCOMPARE(distance, 3.0f);
        QCOMPARE(face, UNKNOWN_FACE);
        QCOMPARE(triangle.v2, glm::vec3(0));
        // The incoming distance wins when no child box is nearer.
        distance = 1.0f;
        QVERIFY(set.findRayIntersection({-3, 0.001f, 0.001f}, direction, 1.0f / direction, distance, face, triangle,
                                        false));
        QCOMPARE(distance, 1.0f);
    }

    // A curved path can leave the nearer half, hit something in the farther half, and only later come back
    // to hit something in the nearer half: the earlier hit is the one reported.
    void parabolaReportsClosestAcrossHalves() {
        TriangleSet set;
        set.insert(speck({0, 0, 0}));
        set.insert({{4, 1, 1}, {4, 0.99f, 1}, {4, 1, 0.99f}}); // bounds x 0..4: split at x = 2
        const Triangle returning{{0.5f, 0, 0}, {0.5f, 0, 1}, {0.5f, 1, 0.5f}};
        const Triangle outward{{2.5f, 0, 0}, {2.5f, 0, 1}, {2.5f, 1, 0.5f}};
        set.insert(returning);
        set.insert(outward);
        // Starts in the lower half, reaches x = 3 at t = 1 and falls back past x = 0.5.
        const glm::vec3 origin(1, 0.5f, 0.5f);
        const glm::vec3 velocity(4, 0, 0);
        const glm::vec3 acceleration(-4, 0, 0);
        float distance = MAXF;
        BoxFace face;
        Triangle triangle;
        QVERIFY(set.findParabolaIntersection(origin, velocity, acceleration, distance, face, triangle, true, true));
        QVERIFY(std::fabs(distance - 0.5f) < 1e-5f);
        QCOMPARE(triangle.v0, outward.v0);
        const BruteForceHit expected = bruteForceParabola(set.getTriangles(), origin, velocity, acceleration, true);
        QCOMPARE(distance, expected.distance);
    }

    void sameHitsAsBruteForce_data() {
        QTest::addColumn<bool>("allowBackface");
        QTest::newRow("front faces") << false;
        QTest::newRow("both faces") << true;
    }

    void sameHitsAsBruteForce() {
        QFETCH(bool, allowBackface);
        const std::vector<Triangle> triangles = lumpySphere(24, 48, 7);
        TriangleSet set;
        for (const Triangle& triangle : triangles) {
            set.insert(triangle);
        }
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        auto randomPoint = [&](float radius) {
            glm::vec3 p;
            do {
                p = glm::vec3(unit(random), unit(random), unit(random));
            } while (glm::dot(p, p) > 1.0f || glm::dot(p, p) < 0.01f);
            return radius * p;
        };

        int rayHits = 0;
        int parabolaHits = 0;
        for (int i = 0; i < 400; ++i) {
            // Rays from outside and from inside, towards points in and around the mesh.
            const glm::vec3 origin = i % 4 == 0 ? randomPoint(0.5f) : 3.0f * glm::normalize(randomPoint(1.0f));
            const glm::vec3 direction = glm::normalize(randomPoint(1.3f) - origin);
            const BruteForceHit expected = bruteForceRay(triangles, origin, direction, allowBackface);
            float distance = MAXF;
            BoxFace face;
            Triangle triangle;
            const bool hit = set.findRayIntersection(origin, direction, 1.0f / direction, distance, face, triangle,
                                                     true, allowBackface);
            QCOMPARE(hit, expected.hit);
            if (hit) {
                QCOMPARE(distance, expected.distance);
                ++rayHits;
            }

            // Arcs under gravity in any direction (model space), thrown towards the mesh.
            const glm::vec3 acceleration = 2.0f * glm::normalize(randomPoint(1.0f));
            const glm::vec3 velocity = 2.0f * glm::normalize(randomPoint(1.2f) - origin) - 0.5f * acceleration;
            const BruteForceHit expectedArc =
                bruteForceParabola(triangles, origin, velocity, acceleration, allowBackface);
            distance = MAXF;
            const bool arcHit = set.findParabolaIntersection(origin, velocity, acceleration, distance, face, triangle,
                                                             true, allowBackface);
            QCOMPARE(arcHit, expectedArc.hit);
            if (arcHit) {
                QCOMPARE(distance, expectedArc.distance);
                ++parabolaHits;
            }
        }
        // Most paths were aimed at the mesh.
        QVERIFY(rayHits > 200);
        QVERIFY(parabolaHits > 150);
    }
};

ZORB_TEST_MAIN(TriangleSetTests)
#include "TriangleSetTests.moc"
