#pragma once

// Lays a flexible chain (a spine and neck) along two cubic Hermite curves: the base joint on its
// target, the joints up to the mid joint along a curve to the mid target, the joints up to the tip
// along a curve to the tip target, each following its curve by a flex coefficient. Enabling and
// easing work as in the two-bone node.

#include <array>
#include <map>
#include <vector>

#include "AnimChain.h"
#include "AnimNode.h"
#include "IKInterpType.h"
#include "IKTarget.h"

class AnimSplineIK : public AnimNode {
public:
    struct SplineJointInfo {
        int jointIndex;
        float ratio;
        AnimPose offsetPose;
    };

    AnimSplineIK(const QString& id, float alpha, bool enabled, float interpDuration, const QString& baseJointName,
                 const QString& midJointName, const QString& tipJointName, const QString& basePositionVar,
                 const QString& baseRotationVar, const QString& midPositionVar, const QString& midRotationVar,
                 const QString& tipPositionVar, const QString& tipRotationVar, const QString& alphaVar,
                 const QString& enabledVar, const std::vector<float>& tipTargetFlexCoefficients,
                 const std::vector<float>& midTargetFlexCoefficients);
    ~AnimSplineIK() override = default;

    const AnimPoseVec& evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                AnimVariantMap& triggersOut) override;

    const std::map<int, std::vector<SplineJointInfo>>& getSplineJointInfoMap() const { return _splineJointInfoMap; }

protected:
    void setSkeletonInternal(AnimSkeleton::Pointer skeleton) override;
    const AnimPoseVec& getPosesInternal() const override { return _poses; }

private:
    AnimPoseVec computeAbsolutePoses(const AnimPoseVec& poses) const;
    void computeAndCacheSplineJointInfos(const AnimContext& context, int baseIndex, const IKTarget& target);
    void solveTargetWithSpline(const AnimContext& context, int baseIndex, const IKTarget& target,
                               const AnimPoseVec& absolutePoses, bool debug, AnimChain& chainOut);
    IKTarget readTarget(const AnimVariantMap& animVars, int index, const QString& rotationVar,
                        const QString& positionVar) const;
    void startInterpolation(IKInterpType type);

    AnimPoseVec _poses;
    float _alpha;
    bool _enabled;
    float _interpDuration;
    QString _baseJointName;
    QString _midJointName;
    QString _tipJointName;
    QString _basePositionVar;
    QString _baseRotationVar;
    QString _midPositionVar;
    QString _midRotationVar;
    QString _tipPositionVar;
    QString _tipRotationVar;
    QString _alphaVar;
    QString _enabledVar;
    std::array<float, IKTarget::MAX_FLEX_COEFFICIENTS> _tipTargetFlexCoefficients{};
    size_t _numTipTargetFlexCoefficients{0};
    std::array<float, IKTarget::MAX_FLEX_COEFFICIENTS> _midTargetFlexCoefficients{};
    size_t _numMidTargetFlexCoefficients{0};
    int _baseJointIndex{-1};
    int _midJointIndex{-1};
    int _tipJointIndex{-1};
    // False when the base is not an ancestor of the mid joint or the mid of the tip.
    bool _chainValid{false};
    bool _previousEnableDebugIKTargets{false};
    IKInterpType _interpType{IKInterpType::None};
    float _interpAlphaVel{0.0f};
    float _interpAlpha{0.0f};
    AnimChain _snapshotChain;
    std::map<int, std::vector<SplineJointInfo>> _splineJointInfoMap;
};
