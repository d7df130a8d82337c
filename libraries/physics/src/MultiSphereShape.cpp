// A few spheres fitted to the points of one avatar joint, with their debug wire and bounds.
#include "MultiSphereShape.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "NumericalConstants.h"
#include "PhysicsLogging.h"

namespace multi_sphere {

constexpr int SUBDIVISIONS = 16;

const glm::vec3 CORNERS[8] = {{1.0f, 1.0f, 1.0f},  {-1.0f, 1.0f, 1.0f},  {-1.0f, 1.0f, -1.0f},  {1.0f, 1.0f, -1.0f},
                              {1.0f, -1.0f, 1.0f}, {-1.0f, -1.0f, 1.0f}, {-1.0f, -1.0f, -1.0f}, {1.0f, -1.0f, -1.0f}};

bool nearlyEqual(const glm::vec3& a, const glm::vec3& b) {
    return std::fabs(a.x - b.x) < FLOAT_EPSILON && std::fabs(a.y - b.y) < FLOAT_EPSILON &&
           std::fabs(a.z - b.z) < FLOAT_EPSILON;
}

void addDistinct(QVector<glm::vec3>& points, const glm::vec3& point) {
    for (const glm::vec3& p : points) {
        if (glm::distance(p, point) < FLOAT_EPSILON) {
            return;
        }
    }
    points.push_back(point);
}

float dominance(float d, float a, float b) {
    return (d > a && d > b) ? d / ((a + b) * 0.5f) - 1.0f : 0.0f;
}

void growBox(AABox& box, const glm::vec3& point) {
    if (std::isinf(box.getCorner().x)) {
        box.assign(point, glm::vec3(0.0f));
        return;
    }
    const glm::vec3 lo = glm::min(box.getMinimumPoint(), point);
    const glm::vec3 hi = glm::max(box.getMaximumPoint(), point);
    box.assign(lo, hi - lo);
}

} // namespace multi_sphere

using namespace multi_sphere;

MultiSphereShape::MultiSphereShape()
    : _modeNames({"None", "Automatic", "Box", "Sphere", "SphereCollapse", "SpheresX", "SpheresY", "SpheresZ",
                  "SpheresXY", "SpheresYZ", "SpheresXZ", "SpheresXYZ"}) {}

ExtractionMode MultiSphereShape::modeForJointName(const QString& name) {
    const bool handWord = name == QLatin1String("RIGHTHAND") || name == QLatin1String("LEFTHAND");
    const bool handPrefix = name.startsWith(QLatin1String("RIGHTHAND")) || name.startsWith(QLatin1String("LEFTHAND"));
    if (name.contains(QLatin1String("NECK")) || (handPrefix && !handWord)) {
        return ExtractionMode::SpheresY;
    }
    if (name.contains(QLatin1String("SHOULDER"))) {
        return ExtractionMode::SphereCollapse;
    }
    if (handWord) {
        return ExtractionMode::SpheresXY;
    }
    if (name.startsWith(QLatin1String("SIM")) || name.startsWith(QLatin1String("FLOW")) ||
        name.contains(QLatin1String("EYE")) || name.contains(QLatin1String("TOE"))) {
        return ExtractionMode::None;
    }
    return ExtractionMode::Automatic;
}

PointCloudSummary MultiSphereShape::analysePoints(const QVector<glm::vec3>& points) {
    PointCloudSummary summary;
    QVector<glm::vec3> kept;
    for (const glm::vec3& p : points) {
        bool duplicate = false;
        for (const glm::vec3& k : kept) {
            if (nearlyEqual(k, p)) {
                duplicate = true;
                break;
            }
        }
        if (!duplicate) {
            kept.push_back(p);
        }
    }
    glm::vec3 minimum(100.0f);
    glm::vec3 maximum(-100.0f);
    glm::vec3 sum(0.0f);
    for (const glm::vec3& p : kept) {
        minimum = glm::min(minimum, p);
        maximum = glm::max(maximum, p);
        sum += p;
    }
    summary.center = kept.isEmpty() ? glm::vec3(0.0f) : sum / float(kept.size());
    summary.dimensions = maximum - minimum;
    if (kept.isEmpty() || glm::length(summary.dimensions) == 0.0f) {
        summary.valid = false;
        return summary;
    }
    summary.valid = true;
    for (const glm::vec3& p : kept) {
        summary.relativePoints.push_back(p - summary.center);
    }
    const glm::vec3& d = summary.dimensions;
    const float xDom = dominance(d.x, d.y, d.z);
    const float yDom = dominance(d.y, d.x, d.z);
    const float zDom = dominance(d.z, d.x, d.y);
    summary.thresholdXY = (zDom + 0.05f) * std::max(d.x, d.y);
    summary.thresholdYZ = (xDom + 0.05f) * std::max(d.y, d.z);
    summary.thresholdXZ = (yDom + 0.05f) * std::max(d.x, d.z);
    summary.differenceXY = std::fabs(d.x - d.y);
    summary.differenceYZ = std::fabs(d.y - d.z);
    summary.differenceXZ = std::fabs(d.x - d.z);
    return summary;
}

bool MultiSphereShape::fitToPoints(int jointIndex, const QString& jointName, const QVector<glm::vec4>& points,
                                   float scale) {
    _jointIndex = jointIndex;
    _jointName = jointName;
    _scale = scale;
    ExtractionMode mode = modeForJointName(jointName);
    QVector<glm::vec3> positions;
    positions.reserve(points.size());
    for (const glm::vec4& p : points) {
        positions.push_back(glm::vec3(p));
    }
    const PointCloudSummary summary = analysePoints(positions);
    if (points.size() < 4 || mode == ExtractionMode::None || !summary.valid) {
        return false;
    }
    ExtractionMode next;
    do {
        next = computeSpheres(mode, summary);
        if (next != ExtractionMode::None) {
            mode = next;
        }
    } while (next != ExtractionMode::None);
    return true;
}

ExtractionMode MultiSphereShape::computeSpheres(ExtractionMode mode, const PointCloudSummary& summary) {
    _mode = mode;
    _midPoint = summary.center;
    _spheres.clear();
    const glm::vec3& d = summary.dimensions;
    if (mode == ExtractionMode::Automatic) {
        if (summary.differenceXY < summary.thresholdXY * 0.5f && summary.differenceXZ < summary.thresholdXZ * 0.5f &&
            summary.differenceYZ < summary.thresholdYZ * 0.5f) {
            mode = ExtractionMode::Sphere;
        } else if (summary.differenceXZ < summary.thresholdXZ) {
            mode = d.y > d.z ? ExtractionMode::SpheresY : ExtractionMode::SpheresXZ;
        } else if (summary.differenceXY < summary.thresholdXY) {
            mode = d.z <= d.y ? ExtractionMode::SpheresXY : ExtractionMode::SpheresZ;
        } else if (summary.differenceYZ < summary.thresholdYZ) {
            mode = d.x > d.y ? ExtractionMode::SpheresX : ExtractionMode::SpheresYZ;
        } else {
            mode = ExtractionMode::SpheresXYZ;
        }
    }
    const glm::vec3 h = d * 0.5f;
    QVector<glm::vec3> directions;
    switch (mode) {
    case ExtractionMode::Sphere:
        _spheres.push_back(FittedSphere{glm::vec3(0.0f), glm::vec3(0.0f), (d.x + d.y + d.z) / 2.0f / 3.0f});
        break;
    case ExtractionMode::SphereCollapse: {
        const float radius = std::min(d.x, std::min(d.y, d.z)) / 2.0f;
        if (radius > 1.0e-6f) {
            _spheres.push_back(FittedSphere{glm::vec3(0.0f), glm::vec3(0.0f), radius});
        } else {
            qCDebug(physicsLog) << "MultiSphereShape::computeSpheres in mode ExtractionMode::SphereCollapse generated "
                                   "sphere with zero radius";
        }
        break;
    }
    case ExtractionMode::SpheresX:
        directions = {{-h.x, 0.0f, 0.0f}, {h.x, 0.0f, 0.0f}};
        break;
    case ExtractionMode::SpheresY:
        directions = {{0.0f, -h.y, 0.0f}, {0.0f, h.y, 0.0f}};
        break;
    case ExtractionMode::SpheresZ:
        directions = {{0.0f, 0.0f, -h.z}, {0.0f, 0.0f, h.z}};
        break;
    case ExtractionMode::SpheresXY:
        directions = {{h.x, h.y, 0.0f}, {h.x, -h.y, 0.0f}, {-h.x, -h.y, 0.0f}, {-h.x, h.y, 0.0f}};
        break;
    case ExtractionMode::SpheresYZ:
        directions = {{0.0f, h.y, h.z}, {0.0f, h.y, -h.z}, {0.0f, -h.y, -h.z}, {0.0f, -h.y, h.z}};
        break;
    case ExtractionMode::SpheresXZ:
        directions = {{h.x, 0.0f, h.z}, {-h.x, 0.0f, h.z}, {-h.x, 0.0f, -h.z}, {h.x, 0.0f, -h.z}};
        break;
    case ExtractionMode::SpheresXYZ:
        for (const glm::vec3& corner : CORNERS) {
            directions.push_back(corner * h);
        }
        break;
    default:
        break;
    }
    const ExtractionMode next = directions.isEmpty() ? ExtractionMode::None : fitSpheres(summary, directions);
    for (FittedSphere& sphere : _spheres) {
        sphere.position += _midPoint;
    }
    return next;
}

ExtractionMode MultiSphereShape::fitSpheres(const PointCloudSummary& summary, const QVector<glm::vec3>& directions) {
    const int n = summary.relativePoints.size();
    float rMax = 0.0f;
    float aMax = 0.0f;
    for (const glm::vec3& t : directions) {
        FittedSphere sphere{glm::vec3(0.0f), t, 0.0f};
        const float length = glm::length(t);
        if (length > 0.0f && n > 0) {
            const glm::vec3 u = t / length;
            float sum = 0.0f;
            for (const glm::vec3& p : summary.relativePoints) {
                const float s = glm::dot(p, u);
                if (s > 0.0f) {
                    const float d = std::sqrt(std::max(0.0f, glm::dot(p, p) - s * s));
                    const float r = d * s / length;
                    sum += r;
                    rMax = std::max(rMax, r);
                }
            }
            sphere.radius = sum / float(n);
        }
        aMax = std::max(aMax, sphere.radius);
        _spheres.push_back(sphere);
    }
    if (aMax == 0.0f) {
        aMax = 1.0f;
    }
    const float ratio = rMax / aMax;
    const float floorRatio = 0.8f * ratio;
    for (FittedSphere& sphere : _spheres) {
        sphere.radius = std::max(floorRatio, ratio * sphere.radius / aMax) * sphere.radius;
        float l = glm::length(sphere.axis);
        if (_spheres.size() >= 4) {
            l *= 0.8f;
        }
        sphere.position = (l - sphere.radius > 0.0f) ? sphere.axis * (l - sphere.radius) / l : glm::vec3(0.0f);
    }
    if (_spheres.size() < 2) {
        return ExtractionMode::None;
    }
    return reviewFit(_mode, _spheres);
}

ExtractionMode MultiSphereShape::reviewFit(ExtractionMode mode, const QVector<FittedSphere>& spheres) {
    int pairs = 0;
    glm::vec3 s(0.0f);
    for (int i = 0; i < spheres.size(); ++i) {
        for (int j = i + 1; j < spheres.size(); ++j) {
            const float larger = std::max(spheres[i].radius, spheres[j].radius);
            if (glm::distance(spheres[i].position, spheres[j].position) < 0.2f * larger) {
                ++pairs;
                s += spheres[i].axis - spheres[j].axis;
            }
        }
    }
    if (pairs == 0) {
        return ExtractionMode::None;
    }
    if (glm::length(s) < 1.0e-6f) {
        return ExtractionMode::Sphere;
    }
    s = glm::normalize(s);
    const bool unitAxis = s.x == 1.0f || s.y == 1.0f || s.z == 1.0f;
    const bool zeroComponent = s.x == 0.0f || s.y == 0.0f || s.z == 0.0f;
    switch (mode) {
    case ExtractionMode::SpheresXYZ:
        if (!unitAxis && !zeroComponent) {
            return ExtractionMode::Sphere;
        }
        if (pairs > 4) {
            return ExtractionMode::Sphere;
        }
        if (unitAxis) {
            if (s.x == 1.0f) {
                return ExtractionMode::SpheresYZ;
            }
            if (s.y == 1.0f) {
                return ExtractionMode::SpheresXZ;
            }
            return ExtractionMode::SpheresXY;
        }
        if (s.x == 0.0f) {
            return ExtractionMode::SpheresX;
        }
        if (s.y == 0.0f) {
            return ExtractionMode::SpheresY;
        }
        return ExtractionMode::SpheresZ;
    case ExtractionMode::SpheresXY:
    case ExtractionMode::SpheresYZ:
    case ExtractionMode::SpheresXZ:
        if (!unitAxis || pairs > 2) {
            return ExtractionMode::Sphere;
        }
        if (s.x == 1.0f) {
            return mode == ExtractionMode::SpheresXY   ? ExtractionMode::SpheresY
                   : mode == ExtractionMode::SpheresXZ ? ExtractionMode::SpheresZ
                                                       : ExtractionMode::None;
        }
        if (s.y == 1.0f) {
            return mode == ExtractionMode::SpheresXY   ? ExtractionMode::SpheresX
                   : mode == ExtractionMode::SpheresYZ ? ExtractionMode::SpheresZ
                                                       : ExtractionMode::None;
        }
        return mode == ExtractionMode::SpheresXZ   ? ExtractionMode::SpheresX
               : mode == ExtractionMode::SpheresYZ ? ExtractionMode::SpheresY
                                                   : ExtractionMode::None;
    default:
        return ExtractionMode::Sphere;
    }
}

void MultiSphereShape::rescale(float newScale) {
    if (newScale == _scale) {
        return;
    }
    const float f = newScale / _scale;
    for (FittedSphere& sphere : _spheres) {
        sphere.position *= f;
        sphere.axis *= f;
        sphere.radius *= f;
    }
    for (Line& line : _debugLines) {
        line.first *= f;
        line.second *= f;
    }
    _scale = newScale;
}

AABox MultiSphereShape::computeBoundingBox(const glm::vec3& translation, const glm::quat& rotation) {
    AABox box;
    for (const FittedSphere& sphere : _spheres) {
        const glm::vec3 center = rotation * sphere.position + translation;
        const glm::vec3 low = center - glm::vec3(sphere.radius);
        if (std::isinf(low.x)) {
            continue;
        }
        growBox(box, low);
        growBox(box, low + glm::vec3(2.0f * sphere.radius));
    }
    _boundingBox = box;
    return box;
}

void MultiSphereShape::addSphereWire(Lines& lines, const glm::vec3& center, float radius, int subdivisions,
                                     const glm::vec3& axisIn, float fraction, QVector<glm::vec3>* edge) {
    const int rings = int(std::ceil(subdivisions * 0.5f * fraction));
    if (rings <= 0 || subdivisions <= 0 || glm::length(axisIn) == 0.0f) {
        return;
    }
    const glm::vec3 axis = glm::normalize(axisIn);
    glm::vec3 p1, p2;
    if (axis == glm::vec3(0.0f, 1.0f, 0.0f) || axis == glm::vec3(0.0f, -1.0f, 0.0f)) {
        p1 = glm::vec3(1.0f, 0.0f, 0.0f);
        p2 = glm::vec3(0.0f, 0.0f, 1.0f);
    } else {
        p1 = glm::normalize(glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), axis));
        p2 = glm::normalize(glm::cross(axis, p1));
    }
    auto orient = [](glm::vec3& v) {
        if (v.x < 0.0f || (v.x == 0.0f && v.z < 0.0f)) {
            v = -v;
        }
    };
    orient(p1);
    orient(p2);
    QVector<QVector<glm::vec3>> ringPoints;
    for (int i = 0; i <= rings; ++i) {
        const float a = i * fraction * PI / rings;
        const glm::vec3 ringCenter = center + axis * std::cos(a) * radius;
        const float ringRadius = std::fabs(std::sin(a)) * radius;
        QVector<glm::vec3> points;
        for (int k = 0; k <= subdivisions; ++k) {
            const float t = k * 2.0f * PI / subdivisions;
            points.push_back(ringCenter + ringRadius * (std::cos(t) * p1 + std::sin(t) * p2));
        }
        points.push_back(points[0]);
        ringPoints.push_back(points);
    }
    if (edge) {
        const QVector<glm::vec3>& last = ringPoints.back();
        for (int k = 0; k + 1 < last.size(); ++k) {
            edge->push_back(last[k]);
        }
    }
    for (int i = 1; i < ringPoints.size(); ++i) {
        for (int k = 1; k < ringPoints[i].size(); ++k) {
            lines.push_back(Line(ringPoints[i][k], ringPoints[i][k - 1]));
            lines.push_back(Line(ringPoints[i][k], ringPoints[i - 1][k]));
        }
    }
}

void MultiSphereShape::addCapsuleWire(const FittedSphere& a, const FittedSphere& b, bool wireOnly) {
    const FittedSphere& larger = a.radius > b.radius ? a : b;
    const FittedSphere& smaller = a.radius > b.radius ? b : a;
    const glm::vec3 d = larger.position - smaller.position;
    const float length = glm::length(d);
    Lines wire;
    if (length <= 0.0f) {
        addSphereWire(wire, larger.position, larger.radius, SUBDIVISIONS, glm::vec3(0.0f, 1.0f, 0.0f), 1.0f);
        if (!wireOnly) {
            _debugLines += wire;
        }
        return;
    }
    const float angle = std::asin(std::max(-1.0f, std::min(1.0f, (larger.radius - smaller.radius) / length)));
    QVector<glm::vec3> largerEdge, smallerEdge;
    addSphereWire(wire, larger.position, larger.radius, SUBDIVISIONS, d / length, (angle + PI / 2.0f) / PI,
                  &largerEdge);
    addSphereWire(wire, smaller.position, smaller.radius, SUBDIVISIONS, -d / length, (PI / 2.0f - angle) / PI,
                  &smallerEdge);
    if (!wireOnly) {
        _debugLines += wire;
    }
    if (largerEdge.size() == smallerEdge.size()) {
        for (int k = 0; k < largerEdge.size(); ++k) {
            _debugLines.push_back(Line(largerEdge[k], smallerEdge[k]));
        }
    }
}

void MultiSphereShape::addRoundedBoxWire(const QVector<float>& radii, const QVector<glm::vec3>& offsets,
                                         const glm::vec3& midPoint) {
    if (radii.isEmpty() || radii[0] <= 0.0f) {
        return;
    }
    Lines sphere;
    addSphereWire(sphere, glm::vec3(0.0f), radii[0], SUBDIVISIONS, glm::vec3(0.0f, 1.0f, 0.0f), 1.0f);
    struct CornerWire {
        Lines lines;
        QVector<glm::vec3> xGroup, yGroup, zGroup;
    };
    CornerWire corners[8];
    auto signOf = [](float value, float cornerSign) { return value > 0.0f ? 1.0f : value < 0.0f ? -1.0f : cornerSign; };
    for (int k = 0; k < 8; ++k) {
        const glm::vec3& corner = CORNERS[k];
        const float factor = radii.value(k, radii[0]) / radii[0];
        const glm::vec3 shift = midPoint + offsets.value(k, glm::vec3(0.0f));
        for (const Line& line : sphere) {
            glm::vec3 ends[2] = {line.first, line.second};
            bool inside = true;
            for (glm::vec3& end : ends) {
                for (int axis = 0; axis < 3; ++axis) {
                    if (std::fabs(end[axis]) < 0.001f) {
                        end[axis] = 0.0f;
                    }
                    if (signOf(end[axis], corner[axis]) != corner[axis]) {
                        inside = false;
                    }
                }
            }
            if (inside) {
                corners[k].lines.push_back(Line(ends[0] * factor + shift, ends[1] * factor + shift));
            }
        }
        if (corners[k].lines.isEmpty()) {
            continue;
        }
        const bool lowest = offsets.value(k, glm::vec3(0.0f)).y < 0.0f;
        float extreme = corners[k].lines[0].first.y;
        for (const Line& line : corners[k].lines) {
            extreme = lowest ? std::max(extreme, line.first.y) : std::min(extreme, line.first.y);
        }
        for (const Line& line : corners[k].lines) {
            if (line.first.z == line.second.z) {
                addDistinct(corners[k].zGroup, line.first);
                addDistinct(corners[k].zGroup, line.second);
            } else if (line.first.y == extreme && line.second.y == extreme) {
                addDistinct(corners[k].yGroup, line.first);
                addDistinct(corners[k].yGroup, line.second);
            } else if (line.first.x == line.second.x) {
                addDistinct(corners[k].xGroup, line.first);
                addDistinct(corners[k].xGroup, line.second);
            }
        }
    }
    for (const CornerWire& corner : corners) {
        _debugLines += corner.lines;
    }
    auto join = [this](const QVector<glm::vec3>& a, const QVector<glm::vec3>& b) {
        if (a.size() != b.size()) {
            return;
        }
        for (int i = 0; i < a.size(); ++i) {
            _debugLines.push_back(Line(a[i], b[i]));
        }
    };
    const int xPairs[4][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}};
    const int zPairs[4][2] = {{1, 2}, {3, 0}, {5, 6}, {7, 4}};
    const int yPairs[4][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& pair : xPairs) {
        join(corners[pair[0]].xGroup, corners[pair[1]].xGroup);
    }
    for (const auto& pair : zPairs) {
        join(corners[pair[0]].zGroup, corners[pair[1]].zGroup);
    }
    for (const auto& pair : yPairs) {
        join(corners[pair[0]].yGroup, corners[pair[1]].yGroup);
    }
}

void MultiSphereShape::buildDebugLines() {
    switch (_spheres.size()) {
    case 1:
        addSphereWire(_debugLines, _spheres[0].position, _spheres[0].radius, SUBDIVISIONS, glm::vec3(0.0f, 1.0f, 0.0f),
                      1.0f);
        break;
    case 2:
        addCapsuleWire(_spheres[0], _spheres[1]);
        break;
    case 8: {
        QVector<float> radii;
        QVector<glm::vec3> offsets;
        for (const FittedSphere& sphere : _spheres) {
            radii.push_back(sphere.radius);
            offsets.push_back(sphere.position - _midPoint);
        }
        addRoundedBoxWire(radii, offsets, _midPoint);
        break;
    }
    case 4: {
        // Radii and offsets by corner, so a corner that finds no sphere cannot shift the others.
        QVector<float> radii(8, -1.0f);
        QVector<glm::vec3> offsets(8, glm::vec3(0.0f));
        for (int k = 0; k < 8; ++k) {
            for (const FittedSphere& sphere : _spheres) {
                const glm::vec3 relative = sphere.position - _midPoint;
                if (relative != glm::vec3(0.0f) && glm::dot(glm::normalize(relative), CORNERS[k]) > 0.3f) {
                    radii[k] = sphere.radius;
                    offsets[k] = relative;
                    break;
                }
            }
        }
        // A corner without a sphere takes the radius of the nearest corner that has one.
        QVector<float> filled = radii;
        bool any = false;
        for (int k = 0; k < 8; ++k) {
            if (radii[k] >= 0.0f) {
                any = true;
                continue;
            }
            float bestDistance = std::numeric_limits<float>::max();
            for (int j = 0; j < 8; ++j) {
                if (radii[j] >= 0.0f && glm::distance(CORNERS[k], CORNERS[j]) < bestDistance) {
                    bestDistance = glm::distance(CORNERS[k], CORNERS[j]);
                    filled[k] = radii[j];
                }
            }
        }
        if (any) {
            addRoundedBoxWire(filled, offsets, _midPoint);
        }
        break;
    }
    default:
        break;
    }
}
