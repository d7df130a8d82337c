// A cubic Hermite curve from a base point to a tip point whose end tangents follow the +Y axes of
// the base and tip rotations, with a 16-entry arc-length table.

#include "CubicHermiteSpline.h"

#include <algorithm>
#include <cmath>

#include "AnimPose.h"
#include "GLMHelpers.h"

namespace {
constexpr float STEP = 0.06666667f; // 1/15 in single precision: fifteen additions reach 1 exactly
} // namespace

glm::vec3 CubicHermiteSplineFunctor::operator()(float t) const {
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float h00 = 2.0f * t3 - 3.0f * t2 + 1.0f;
    const float h10 = t3 - 2.0f * t2 + t;
    const float h01 = -2.0f * t3 + 3.0f * t2;
    const float h11 = t3 - t2;
    return h00 * _p0 + h10 * _m0 + h01 * _p1 + h11 * _m1;
}

glm::vec3 CubicHermiteSplineFunctor::d(float t) const {
    const float t2 = t * t;
    const float h00 = 6.0f * t2 - 6.0f * t;
    const float h10 = 3.0f * t2 - 4.0f * t + 1.0f;
    const float h01 = -6.0f * t2 + 6.0f * t;
    const float h11 = 3.0f * t2 - 2.0f * t;
    return h00 * _p0 + h10 * _m0 + h01 * _p1 + h11 * _m1;
}

CubicHermiteSplineFunctorWithArcLength::CubicHermiteSplineFunctorWithArcLength(const glm::quat& tipRotation,
                                                                               const glm::vec3& tipPosition,
                                                                               const glm::quat& baseRotation,
                                                                               const glm::vec3& basePosition,
                                                                               float baseGain, float tipGain) {
    const float length = glm::distance(basePosition, tipPosition);
    _p0 = basePosition;
    _m0 = baseGain * length * (baseRotation * Vectors::UNIT_Y);
    _p1 = tipPosition;
    _m1 = tipGain * length * (tipRotation * Vectors::UNIT_Y);
    initValues();
}

CubicHermiteSplineFunctorWithArcLength::CubicHermiteSplineFunctorWithArcLength(const AnimPose& tipPose,
                                                                               const AnimPose& basePose, float baseGain,
                                                                               float tipGain)
    : CubicHermiteSplineFunctorWithArcLength(tipPose.rot(), tipPose.trans(), basePose.rot(), basePose.trans(), baseGain,
                                             tipGain) {}

void CubicHermiteSplineFunctorWithArcLength::initValues() {
    _arcLengths[0] = 0.0f;
    float tPrev = 0.0f;
    float total = 0.0f;
    glm::vec3 previous = (*this)(0.0f);
    for (int i = 1; i <= NUM_SUBDIVISIONS; ++i) {
        const float t = tPrev + STEP;
        const glm::vec3 point = (*this)(t);
        total += glm::distance(point, previous);
        _arcLengths[i] = total;
        previous = point;
        tPrev = t;
    }
}

float CubicHermiteSplineFunctorWithArcLength::arcLength(float t) const {
    const float x = t * (float)NUM_SUBDIVISIONS;
    const float lower = std::floor(x);
    if (!std::isfinite(lower)) {
        return t > 0.0f ? _arcLengths[NUM_SUBDIVISIONS] : 0.0f;
    }
    auto clampIndex = [](float v) { return (int)std::min((float)NUM_SUBDIVISIONS, std::max(0.0f, v)); };
    const int prev = clampIndex(lower);
    const int next = clampIndex(std::ceil(x));
    const float alpha = x - lower;
    return (1.0f - alpha) * _arcLengths[prev] + alpha * _arcLengths[next];
}

float CubicHermiteSplineFunctorWithArcLength::arcLengthInverse(float s) const {
    // A curve of no length has no parameter to interpolate (0/0): its start answers.
    if (!(_arcLengths[NUM_SUBDIVISIONS] > 0.0f)) {
        return 0.0f;
    }
    int next = NUM_SUBDIVISIONS;
    for (int i = 0; i < NUM_SUBDIVISIONS; ++i) {
        if (_arcLengths[i] > s) {
            next = i;
            break;
        }
    }
    const int prev = std::max(0, next - 1);
    const float span = _arcLengths[next] - _arcLengths[prev];
    if (!(span > 0.0f)) {
        return (next == NUM_SUBDIVISIONS && s >= _arcLengths[NUM_SUBDIVISIONS]) ? 1.0f : (float)prev * STEP;
    }
    const float alpha = std::min(1.0f, std::max(0.0f, (s - _arcLengths[prev]) / span));
    return (float)prev * STEP * (1.0f - alpha) + (float)next * STEP * alpha;
}
