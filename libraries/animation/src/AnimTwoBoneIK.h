#pragma once

// Bends a three-joint limb (base, mid, tip) so that its tip reaches a target position and takes a
// target rotation: the mid joint bends about a fixed hinge by the law of cosines, the base swings
// the limb toward the target. Switching on, off or to other target variables eases from a
// snapshot of the previous output.

#include "AnimChain.h"
#include "AnimNode.h"
#include "IKInterpType.h"

class AnimTwoBoneIK : public AnimNode {
public:
    // midHingeAxis must have a finite, non-zero length (the loader refuses others).
    AnimTwoBoneIK(const QString& id, float alpha, bool enabled, float interpDuration, const QString& baseJointName,
                  const QString& midJointName, const QString& tipJointName, const glm::vec3& midHingeAxis,
                  const QString& alphaVar, const QString& enabledVar, const QString& endEffectorRotationVarVar,
                  const QString& endEffectorPositionVarVar);
    ~AnimTwoBoneIK() override = default;

    const AnimPoseVec& evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                AnimVariantMap& triggersOut) override;

    IKInterpType getInterpType() const { return _interpType; }
    float getInterpAlpha() const { return _interpAlpha; }
    const glm::vec3& getMidHingeAxis() const { return _midHingeAxis; }

protected:
    void setSkeletonInternal(AnimSkeleton::Pointer skeleton) override;
    const AnimPoseVec& getPosesInternal() const override { return _poses; }

private:
    void startInterpolation(IKInterpType type);
    void drawTargetMarker(const AnimContext& context, const glm::quat& targetRotation, const glm::vec3& targetPosition);

    AnimPoseVec _poses;
    float _alpha;
    bool _enabled;
    float _interpDuration;
    QString _baseJointName;
    QString _midJointName;
    QString _tipJointName;
    glm::vec3 _midHingeAxis;
    int _baseParentJointIndex{-1};
    int _baseJointIndex{-1};
    int _midJointIndex{-1};
    int _tipJointIndex{-1};
    QString _alphaVar;
    QString _enabledVar;
    QString _endEffectorRotationVarVar;
    QString _endEffectorPositionVarVar;
    QString _lastEndEffectorRotationVar;
    QString _lastEndEffectorPositionVar;
    IKInterpType _interpType{IKInterpType::None};
    float _interpAlphaVel{0.0f};
    float _interpAlpha{0.0f};
    AnimChain _snapshotChain;
    bool _previousEnableDebugIKTargets{false};
};
