#pragma once

// A cubic Hermite curve from a base point (t = 0) to a tip point (t = 1) whose end tangents follow
// the +Y axes of the base and tip rotations, and the same curve with a 16-entry arc-length table
// for walking along it by length. Plain values: build one per solve and copy freely.

#include <array>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

class AnimPose;

class CubicHermiteSplineFunctor {
public:
    CubicHermiteSplineFunctor() = default;
    CubicHermiteSplineFunctor(const glm::vec3& p0, const glm::vec3& m0, const glm::vec3& p1, const glm::vec3& m1)
        : _p0(p0), _m0(m0), _p1(p1), _m1(m1) {}
    virtual ~CubicHermiteSplineFunctor() = default;

    glm::vec3 operator()(float t) const;
    // The first derivative; callers normalise it for the curve's direction.
    glm::vec3 d(float t) const;

    const glm::vec3& p0() const { return _p0; }
    const glm::vec3& m0() const { return _m0; }
    const glm::vec3& p1() const { return _p1; }
    const glm::vec3& m1() const { return _m1; }

protected:
    glm::vec3 _p0{0.0f};
    glm::vec3 _m0{0.0f};
    glm::vec3 _p1{0.0f};
    glm::vec3 _m1{0.0f};
};

class CubicHermiteSplineFunctorWithArcLength : public CubicHermiteSplineFunctor {
public:
    static constexpr int NUM_SUBDIVISIONS = 15;

    CubicHermiteSplineFunctorWithArcLength() { _arcLengths.fill(0.0f); }
    CubicHermiteSplineFunctorWithArcLength(const glm::quat& tipRotation, const glm::vec3& tipPosition,
                                           const glm::quat& baseRotation, const glm::vec3& basePosition,
                                           float baseGain = 1.0f, float tipGain = 1.0f);
    CubicHermiteSplineFunctorWithArcLength(const AnimPose& tipPose, const AnimPose& basePose, float baseGain = 1.0f,
                                           float tipGain = 1.0f);

    // Length from the start to t by the table: 0 below t = 0, the total above t = 1.
    float arcLength(float t) const;
    // The parameter at which the length from the start reaches s; 0 on a curve of no length.
    float arcLengthInverse(float s) const;
    const std::array<float, NUM_SUBDIVISIONS + 1>& arcLengths() const { return _arcLengths; }

private:
    void initValues();

    std::array<float, NUM_SUBDIVISIONS + 1> _arcLengths;
};
