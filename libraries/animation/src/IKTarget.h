#pragma once

// One inverse-kinematics goal of one frame: the joint, what kind of goal it is, the pose to reach,
// its weight, pole vectors and per-joint flex coefficients.

#include <array>

#include <glm/vec3.hpp>

#include "AnimPose.h"

class IKTarget {
public:
    // The numbers come from integer animation variables.
    enum class Type {
        PositionAndRotation = 0,
        RotationOnly,
        DistributedRotation,
        HipsRelativePositionAndRotation,
        Spline,
        Inactive,
        NumTypes
    };
    static constexpr int MAX_FLEX_COEFFICIENTS = 10;

    const AnimPose& getPose() const { return _pose; }
    glm::vec3 getTranslation() const { return _pose.trans(); }
    glm::quat getRotation() const { return _pose.rot(); }
    // The scale stays as it is.
    void setPose(const glm::quat& rotation, const glm::vec3& translation) {
        _pose.rot() = rotation;
        _pose.trans() = translation;
    }

    int getIndex() const { return _index; }
    void setIndex(int index) { _index = index; }
    Type getType() const { return _type; }
    // 0 to 4 as they are; anything else is Inactive.
    void setType(int type) { _type = (type >= 0 && type <= 4) ? (Type)type : Type::Inactive; }
    float getWeight() const { return _weight; }
    void setWeight(float weight) { _weight = weight; }

    const glm::vec3& getPoleVector() const { return _poleVector; }
    void setPoleVector(const glm::vec3& v) { _poleVector = v; }
    const glm::vec3& getPoleReferenceVector() const { return _poleReferenceVector; }
    void setPoleReferenceVector(const glm::vec3& v) { _poleReferenceVector = v; }
    bool getPoleVectorEnabled() const { return _poleVectorEnabled; }
    void setPoleVectorEnabled(bool enabled) { _poleVectorEnabled = enabled; }

    // Keeps at most ten.
    void setFlexCoefficients(size_t count, const float* values) {
        _numFlexCoefficients = count < (size_t)MAX_FLEX_COEFFICIENTS ? count : (size_t)MAX_FLEX_COEFFICIENTS;
        for (size_t i = 0; i < _numFlexCoefficients; ++i) {
            _flexCoefficients[i] = values[i];
        }
    }
    // 0.5 for an index beyond the given coefficients.
    float getFlexCoefficient(size_t i) const { return i < _numFlexCoefficients ? _flexCoefficients[i] : 0.5f; }
    size_t getNumFlexCoefficients() const { return _numFlexCoefficients; }

private:
    AnimPose _pose;
    glm::vec3 _poleVector{0.0f};
    glm::vec3 _poleReferenceVector{0.0f};
    bool _poleVectorEnabled{false};
    int _index{-1};
    Type _type{Type::Inactive};
    float _weight{0.0f};
    std::array<float, MAX_FLEX_COEFFICIENTS> _flexCoefficients{};
    size_t _numFlexCoefficients{0};
};
