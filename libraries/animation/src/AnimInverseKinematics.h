#pragma once

// The graph node that bends the whole skeleton so that several joints reach their targets at once
// (hands, feet, head, hips): 16 passes of cyclic coordinate descent per target, spline placement
// for spine targets, joint limits by joint name, weighted averaging of the targets' proposals and
// half-second blends when a target's set-up changes. It works only through overlay.

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "AnimNode.h"
#include "IKTarget.h"

class RotationConstraint;
class SwingTwistConstraint;
class CubicHermiteSplineFunctorWithArcLength;

class AnimInverseKinematics : public AnimNode {
public:
    enum class SolutionSource {
        RelaxToUnderPoses = 0,
        RelaxToLimitCenterPoses,
        PreviousSolution,
        UnderPoses,
        LimitCenterPoses,
        NumSolutionSources
    };

    struct TargetBinding {
        QString jointName;
        QString positionVar;
        QString rotationVar;
        QString typeVar;
        QString weightVar;
        float weight{1.0f};
        std::array<float, IKTarget::MAX_FLEX_COEFFICIENTS> flexCoefficients{};
        size_t numFlexCoefficients{0};
        QString poleVectorEnabledVar;
        QString poleReferenceVectorVar;
        QString poleVectorVar;
        int jointIndex{-1};
    };

    struct ChainJoint {
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
        glm::vec3 translation{0.0f};
        int jointIndex{-1};
        bool constrained{false};
    };

    struct JointChainInfo {
        std::vector<ChainJoint> joints;
        IKTarget target;
        float blendTimer{0.0f};
    };

    // Weighted rotation proposals for one joint; touched survives clearSum.
    struct RotationSum {
        glm::quat sum{0.0f, 0.0f, 0.0f, 0.0f};
        int count{0};
        bool touched{false};
        void add(const glm::quat& rotation, float weight);
        glm::quat average() const;
        void clearSum() {
            sum = glm::quat(0.0f, 0.0f, 0.0f, 0.0f);
            count = 0;
        }
        void clearAll() {
            clearSum();
            touched = false;
        }
    };

    struct TranslationSum {
        glm::vec3 sum{0.0f};
        float totalWeight{0.0f};
        bool touched{false};
        void add(const glm::vec3& translation, float weight) {
            sum += weight * translation;
            totalWeight += weight;
            touched = true;
        }
        glm::vec3 average() const { return totalWeight > 0.0f ? sum / totalWeight : glm::vec3(0.0f); }
        void clearSum() {
            sum = glm::vec3(0.0f);
            totalWeight = 0.0f;
        }
        void clearAll() {
            clearSum();
            touched = false;
        }
    };

    struct SplineJointInfo {
        int jointIndex;
        float ratio;
        AnimPose offsetPose;
    };

    static constexpr int NUM_DEBUG_TARGET_MARKERS = 30;
    static constexpr int NUM_SOLVER_PASSES = 16;
    static constexpr float CHAIN_BLEND_TIME = 0.5f;

    explicit AnimInverseKinematics(const QString& id);
    ~AnimInverseKinematics() override;

    // A binding whose joint name is already bound replaces that binding in place.
    void addTargetBinding(const QString& jointName, const QString& positionVar, const QString& rotationVar,
                          const QString& typeVar, const QString& weightVar, float weight,
                          const std::vector<float>& flexCoefficients, const QString& poleVectorEnabledVar,
                          const QString& poleReferenceVectorVar, const QString& poleVectorVar);
    const std::vector<TargetBinding>& getTargetBindings() const { return _targetBindings; }

    const AnimPoseVec& evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                AnimVariantMap& triggersOut) override;
    const AnimPoseVec& overlay(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                               AnimVariantMap& triggersOut, const AnimPoseVec& underPoses) override;

    RotationConstraint* getConstraint(int jointIndex) const;
    const AnimPoseVec& getMidRangePoses() const { return _midRangePoses; }

    // Per-joint poses in rig space, set and cleared by the rig.
    void setDirectJointTarget(int jointIndex, const AnimPose& rigPose);
    void clearDirectJointTarget(int jointIndex);
    void clearJointLimitHistory();
    float getLastSolveMaxError() const { return _lastSolveMaxError; }

    void setSolutionSource(SolutionSource source) { _solutionSource = source; }
    SolutionSource getSolutionSource() const { return _solutionSource; }
    void setSolutionSourceVar(const QString& var) { _solutionSourceVar = var; }
    const QString& getSolutionSourceVar() const { return _solutionSourceVar; }
    // The source named in a graph file, or NumSolutionSources.
    static SolutionSource stringToSolutionSource(const QString& name);

protected:
    void setSkeletonInternal(AnimSkeleton::Pointer skeleton) override;
    const AnimPoseVec& getPosesInternal() const override { return _relativePoses; }

private:
    using ChainList = std::vector<JointChainInfo>;

    // Targets and pose relaxation.
    std::vector<IKTarget> computeTargets(const AnimVariantMap& animVars, const AnimPoseVec& underPoses);
    void loadPoses(const AnimPoseVec& underPoses);
    void blendToPoses(const AnimPoseVec& targetPoses, const AnimPoseVec& basePoses, float factor);
    void relax(int source, const AnimPoseVec& underPoses);

    // Adjustments before the solve.
    void shiftHips(std::vector<IKTarget>& targets, ChainList& chains, const AnimPoseVec& underPoses);
    void drawTargetMarkers(const AnimContext& context, const std::vector<IKTarget>& targets);
    void applyDirectJointTargets(const AnimContext& context);
    void preAimLimbs(const AnimContext& context, const std::vector<IKTarget>& targets);

    // The solve.
    void solve(const AnimContext& context, const std::vector<IKTarget>& targets, float dt, ChainList& chains);
    void solveTargetWithCCD(const AnimContext& context, const IKTarget& target, const AnimPoseVec& absolutePoses,
                            bool debug, JointChainInfo& chainOut) const;
    void solveTargetWithSpline(const AnimContext& context, const IKTarget& target, const AnimPoseVec& absolutePoses,
                               bool debug, JointChainInfo& chainOut);
    void computeAndCacheSplineJointInfos(const AnimContext& context, const IKTarget& target);
    CubicHermiteSplineFunctorWithArcLength computeSplineFromTipAndBase(const AnimPose& tipPose,
                                                                       const AnimPose& basePose, int targetIndex) const;
    void debugDrawIKChain(const JointChainInfo& chain, const AnimContext& context) const;

    // Joint limits.
    void initConstraints();
    void clearConstraints();
    void initMidRangePoses();
    void debugDrawConstraints(const AnimContext& context) const;
    static void setEllipticalSwingCone(SwingTwistConstraint* constraint, float a, float b);

    std::map<int, std::unique_ptr<RotationConstraint>> _constraints;
    std::vector<RotationSum> _rotationSums;
    std::vector<TranslationSum> _translationSums;
    std::vector<TargetBinding> _targetBindings;
    AnimPoseVec _defaultRelativePoses;
    AnimPoseVec _relativePoses;
    AnimPoseVec _midRangePoses;
    std::map<int, glm::quat> _rotationOnlyMemory;
    std::map<int, AnimPose> _directJointTargets;
    std::map<int, std::vector<SplineJointInfo>> _splineJointInfoMap;
    int _headIndex{-1};
    int _hipsIndex{-1};
    // Looked up once per skeleton: the (hand or foot, arm or up-leg) pairs that are pre-aimed, and
    // the arms and shoulders of the direct targets.
    std::array<std::array<int, 2>, 4> _limbJoints{};
    std::array<int, 4> _armAndShoulderJoints{};
    int _hipsTargetIndex{-1};
    float _lastSolveMaxError{3.4028235e38f};
    bool _previousEnableDebugIKTargets{false};
    SolutionSource _solutionSource{SolutionSource::RelaxToUnderPoses};
    QString _solutionSourceVar;
    ChainList _previousChains;
};
