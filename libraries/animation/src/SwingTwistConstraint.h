#pragma once

// A joint limit for every non-hinge joint: a swing cone of the joint's +Y axis, given as the
// smallest allowed cosine per swing direction, and a twist range about +Y that remembers which
// boundary it last held so a twist passing through pi stays on that side.

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "RotationConstraint.h"

class SwingTwistConstraint : public RotationConstraint {
public:
    // The smallest allowed cosine of the swing angle as a periodic, piecewise-linear function of
    // the swing direction; the last entry repeats the first.
    class SwingLimitCurve {
    public:
        SwingLimitCurve() = default;
        float minDotAt(float theta) const;
        void assignSamples(const std::vector<float>& samples);
        // Lowers the curve at theta to dot (undoing the last lowering first); nothing when dot is allowed.
        void adaptTo(float theta, float dot);
        const std::vector<float>& getEntries() const { return _entries; }

    private:
        void locate(float theta, int& i, int& j, float& t) const;

        std::vector<float> _entries{-1.0f, -1.0f};
        int8_t _widenedIndex{-1};
        int8_t _widenedNextIndex{-1};
        float _savedEntry{0.0f};
        float _savedNextEntry{0.0f};
    };

    SwingTwistConstraint() = default;

    void setTwistRange(float minTwist, float maxTwist);
    void setSwingMinDots(const std::vector<float>& minDots);
    // Directions the swung +Y axis may reach, in the rest frame.
    void setSwingFromDirections(const std::vector<glm::vec3>& directions);
    void setLowerSpineJoint(bool lowerSpine) { _lowerSpineJoint = lowerSpine; }

    bool constrain(glm::quat& rotation) const override;
    bool isLowerSpineJoint() const override { return _lowerSpineJoint; }
    void adaptLimitsTo(const glm::quat& rotation) override;
    void clearTwistMemory() override { _lastTwistBoundary = 0; }
    glm::quat midRangeRotation() const override;

    float getMinTwist() const { return _minTwist; }
    float getMaxTwist() const { return _maxTwist; }
    int getLastTwistBoundary() const { return _lastTwistBoundary; }
    const SwingLimitCurve& getSwingLimit() const { return _swingLimit; }

    // The angle about +Y at which a swung +Y axis leans.
    static float swingDirectionAngle(const glm::vec3& swungAxis);

private:
    float wrapTwistAngle(float angle) const;

    SwingLimitCurve _swingLimit;
    float _minTwist{-3.14159265f};
    float _maxTwist{3.14159265f};
    float _savedMinTwist{0.0f};
    float _savedMaxTwist{0.0f};
    // constrain is logically const but keeps the boundary it held for the next call.
    mutable int32_t _lastTwistBoundary{0};
    bool _lowerSpineJoint{false};
    bool _twistWidened{false};
};
