#pragma once

// Turns a three-joint limb about the line from its base to its tip so that the limb bends toward a
// pole vector; base and tip stay where they are and the tip keeps its absolute rotation. Switching
// on and off eases linearly over 0.2 s.

#include "AnimChain.h"
#include "AnimNode.h"
#include "IKInterpType.h"

class AnimPoleVectorConstraint : public AnimNode {
public:
    static constexpr float INTERP_ALPHA_VEL = 5.0f;

    AnimPoleVectorConstraint(const QString& id, bool enabled, const glm::vec3& referenceVector,
                             const QString& baseJointName, const QString& midJointName, const QString& tipJointName,
                             const QString& enabledVar, const QString& poleVectorVar);
    ~AnimPoleVectorConstraint() override = default;

    const AnimPoseVec& evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                AnimVariantMap& triggersOut) override;

    IKInterpType getInterpType() const { return _interpType; }

protected:
    void setSkeletonInternal(AnimSkeleton::Pointer skeleton) override;
    const AnimPoseVec& getPosesInternal() const override { return _poses; }

private:
    AnimPoseVec _poses;
    bool _enabled;
    glm::vec3 _referenceVector;
    QString _baseJointName;
    QString _midJointName;
    QString _tipJointName;
    QString _enabledVar;
    QString _poleVectorVar;
    int _baseParentJointIndex{-1};
    int _baseJointIndex{-1};
    int _midJointIndex{-1};
    int _tipJointIndex{-1};
    IKInterpType _interpType{IKInterpType::None};
    float _interpAlphaVel{0.0f};
    float _interpAlpha{0.0f};
    AnimChain _snapshotChain;
};
