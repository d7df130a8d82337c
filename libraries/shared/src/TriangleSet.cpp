#include "TriangleSet.h"

#include <cmath>
#include <limits>

#include <glm/glm.hpp>

#include "NumericalConstants.h"

namespace triangle_set_detail {

constexpr float MAX_FLOAT = std::numeric_limits<float>::max();

struct Candidate {
    TriangleSet::TriangleTreeCell* cell;
    float distance;
};

// At most two children, nearest box first.
class CandidateList {
public:
    void add(TriangleSet::TriangleTreeCell* cell, float distance) {
        if (_count > 0 && distance < _items[0].distance) {
            _items[1] = _items[0];
            _items[0] = {cell, distance};
        } else {
            _items[_count] = {cell, distance};
        }
        ++_count;
    }
    const Candidate* begin() const { return _items; }
    const Candidate* end() const { return _items + _count; }

private:
    Candidate _items[2];
    int _count{0};
};

} // namespace triangle_set_detail

TriangleSet::TriangleTreeCell::TriangleTreeCell(std::vector<Triangle>& allTriangles, const AABox& bounds, int depth)
    : _allTriangles(allTriangles), _depth(depth), _bounds(bounds) {}

void TriangleSet::TriangleTreeCell::clear() {
    _triangleIndices.clear();
    _population = 0;
    _bounds = AABox();
    _children[0].reset();
    _children[1].reset();
}

void TriangleSet::TriangleTreeCell::computeChildBoxes(AABox boxes[2]) const {
    const glm::vec3& size = _bounds.getDimensions();
    int axis = 2;
    if (size.x >= size.y && size.x >= size.z) {
        axis = 0;
    } else if (size.y >= size.z) {
        axis = 1;
    }
    glm::vec3 half = size;
    half[axis] /= 2.0f;
    glm::vec3 upperCorner = _bounds.getCorner();
    upperCorner[axis] += half[axis];
    boxes[0] = AABox(_bounds.getCorner(), half);
    boxes[1] = AABox(upperCorner, half);
}

void TriangleSet::TriangleTreeCell::insert(size_t triangleIndex) {
    ++_population;
    if (_depth < MAX_DEPTH) {
        const Triangle& triangle = _allTriangles[triangleIndex];
        AABox boxes[2];
        computeChildBoxes(boxes);
        for (int i = 0; i < 2; ++i) {
            if (boxes[i].contains(triangle.v0, triangle.v1, triangle.v2)) {
                if (!_children[i]) {
                    _children[i] = std::make_shared<TriangleTreeCell>(_allTriangles, boxes[i], _depth + 1);
                }
                _children[i]->insert(triangleIndex);
                return;
            }
        }
    }
    _triangleIndices.push_back(triangleIndex);
}

namespace triangle_set_detail {

struct RayPath {
    const glm::vec3& origin;
    const glm::vec3& direction;
    const glm::vec3& inverseDirection;

    // The halves of a cell don't overlap, so a ray's hit in the nearer one can't be beaten by the farther one.
    static constexpr bool STOP_AT_FIRST_IMPROVING_CHILD = true;

    bool hitTriangle(const Triangle& triangle, float& distance, bool allowBackface) const {
        return findRayTriangleIntersection(origin, direction, triangle, distance, allowBackface);
    }
    bool hitBox(const AABox& box, float& distance) const {
        BoxFace face;
        glm::vec3 normal;
        return box.findRayIntersection(origin, direction, inverseDirection, distance, face, normal);
    }
};

struct ParabolaPath {
    const glm::vec3& origin;
    const glm::vec3& velocity;
    const glm::vec3& acceleration;

    // A curved path can leave the nearer half and hit the farther one before coming back, so every child
    // whose box it reaches before the best hit so far is searched.
    static constexpr bool STOP_AT_FIRST_IMPROVING_CHILD = false;

    bool hitTriangle(const Triangle& triangle, float& distance, bool allowBackface) const {
        return findParabolaTriangleIntersection(origin, velocity, acceleration, triangle, distance, allowBackface);
    }
    bool hitBox(const AABox& box, float& distance) const {
        BoxFace face;
        glm::vec3 normal;
        return box.findParabolaIntersection(origin, velocity, acceleration, distance, face, normal);
    }
};

} // namespace triangle_set_detail

template <typename Path>
bool TriangleSet::TriangleTreeCell::findIntersection(const Path& path, float& distance, BoxFace& face,
                                                     Triangle& triangle, bool precision, bool allowBackface) {
    using namespace triangle_set_detail;
    if (_population < 1) {
        return false;
    }
    bool hit = false;
    float best = MAX_FLOAT;
    BoxFace bestFace = UNKNOWN_FACE;
    Triangle bestTriangle{};
    if (precision) {
        for (size_t index : _triangleIndices) {
            const Triangle& candidate = _allTriangles[index];
            float t;
            if (path.hitTriangle(candidate, t, allowBackface) && t < best) {
                best = t;
                bestTriangle = candidate;
                hit = true;
            }
        }
    } else {
        best = distance;
        hit = true;
    }

    if (_depth < MAX_DEPTH) {
        CandidateList candidates;
        for (const auto& child : _children) {
            if (!child) {
                continue;
            }
            float boxDistance = 0.0f;
            if (!child->getBounds().contains(path.origin)) {
                if (!path.hitBox(child->getBounds(), boxDistance) || !(boxDistance < best) ||
                    !(boxDistance < MAX_FLOAT)) {
                    continue;
                }
            }
            candidates.add(child.get(), boxDistance);
        }
        for (const Candidate& candidate : candidates) {
            if (best < candidate.distance) {
                break;
            }
            float childDistance = candidate.distance;
            if (!precision && childDistance < EPSILON) {
                // From inside the box the coarse answer is where the path leaves it.
                path.hitBox(candidate.cell->getBounds(), childDistance);
            }
            BoxFace childFace;
            Triangle childTriangle;
            if (candidate.cell->findIntersection(path, childDistance, childFace, childTriangle, precision,
                                                 allowBackface) &&
                childDistance < best) {
                best = childDistance;
                bestFace = childFace;
                bestTriangle = childTriangle;
                hit = true;
                if (Path::STOP_AT_FIRST_IMPROVING_CHILD) {
                    break;
                }
            }
        }
    }

    if (hit) {
        distance = best;
        face = bestFace;
        triangle = bestTriangle;
    }
    return hit;
}

bool TriangleSet::TriangleTreeCell::findRayIntersection(const glm::vec3& origin, const glm::vec3& direction,
                                                        const glm::vec3& inverseDirection, float& distance,
                                                        BoxFace& face, Triangle& triangle, bool precision,
                                                        bool allowBackface) {
    return findIntersection(triangle_set_detail::RayPath{origin, direction, inverseDirection}, distance, face, triangle,
                            precision, allowBackface);
}

bool TriangleSet::TriangleTreeCell::findParabolaIntersection(const glm::vec3& origin, const glm::vec3& velocity,
                                                             const glm::vec3& acceleration, float& parabolicDistance,
                                                             BoxFace& face, Triangle& triangle, bool precision,
                                                             bool allowBackface) {
    return findIntersection(triangle_set_detail::ParabolaPath{origin, velocity, acceleration}, parabolicDistance, face,
                            triangle, precision, allowBackface);
}

TriangleSet::TriangleSet(const TriangleSet& other)
    : _isBalanced(false), _triangles(other._triangles), _triangleTree(_triangles), _bounds(other._bounds) {}

TriangleSet& TriangleSet::operator=(const TriangleSet& other) {
    if (this != &other) {
        _triangles = other._triangles;
        _bounds = other._bounds;
        _triangleTree.clear();
        _isBalanced = false;
    }
    return *this;
}

void TriangleSet::insert(const Triangle& triangle) {
    _triangles.push_back(triangle);
    for (const glm::vec3& vertex : {triangle.v0, triangle.v1, triangle.v2}) {
        if (!std::isfinite(vertex.x) || !std::isfinite(vertex.y) || !std::isfinite(vertex.z)) {
            continue; // such a triangle never hits; keep it from poisoning the bounds
        }
        const glm::vec3& corner = _bounds.getCorner();
        if (std::isinf(corner.x)) {
            _bounds.assign(vertex, glm::vec3(0.0f));
        } else {
            const glm::vec3 minimum = glm::min(corner, vertex);
            const glm::vec3 maximum = glm::max(_bounds.getMaximumPoint(), vertex);
            _bounds.assign(minimum, maximum - minimum);
        }
    }
    _isBalanced = false;
}

void TriangleSet::clear() {
    _triangles.clear();
    _bounds = AABox();
    _triangleTree.clear();
    _isBalanced = false;
}

void TriangleSet::balanceTree() {
    _triangleTree.clear();
    _triangleTree.setBounds(_bounds);
    _triangleTree.setDepth(0);
    for (size_t i = 0; i < _triangles.size(); ++i) {
        _triangleTree.insert(i);
    }
    _isBalanced = true;
}

bool TriangleSet::findRayIntersection(const glm::vec3& origin, const glm::vec3& direction,
                                      const glm::vec3& inverseDirection, float& distance, BoxFace& face,
                                      Triangle& triangle, bool precision, bool allowBackface) {
    if (!_isBalanced) {
        balanceTree();
    }
    float localDistance = distance;
    if (_triangleTree.findRayIntersection(origin, direction, inverseDirection, localDistance, face, triangle, precision,
                                          allowBackface)) {
        distance = localDistance;
        return true;
    }
    return false;
}

bool TriangleSet::findParabolaIntersection(const glm::vec3& origin, const glm::vec3& velocity,
                                           const glm::vec3& acceleration, float& parabolicDistance, BoxFace& face,
                                           Triangle& triangle, bool precision, bool allowBackface) {
    if (!_isBalanced) {
        balanceTree();
    }
    float localDistance = parabolicDistance;
    if (_triangleTree.findParabolaIntersection(origin, velocity, acceleration, localDistance, face, triangle, precision,
                                               allowBackface)) {
        parabolicDistance = localDistance;
        return true;
    }
    return false;
}
