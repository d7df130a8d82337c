// The multi-target inverse-kinematics node: its bindings, the targets it reads each frame, the
// starting pose it relaxes from, and the adjustments made before the solve (hips shift, markers,
// direct joint targets, limb pre-aim).

#include "AnimInverseKinematics.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QElapsedTimer>

#include "AnimUtil.h"
#include "AnimationLogging.h"
#include "DebugDraw.h"
#include "GLMHelpers.h"
#include "IKUtil.h"
#include "ProfileRange.h"
#include "RotationConstraint.h"
#include "TraceCategories.h"

namespace {

constexpr std::uint32_t PROFILE_COLOR = 0xffff00ff;
constexpr qint64 WARNING_INTERVAL_MS = 30000;

// Throttles the missing-joint warning across every node of this type; it only limits a message,
// so it takes no lock.
QElapsedTimer& missingJointTimer() {
    static QElapsedTimer timer;
    return timer;
}
QElapsedTimer& badTargetTimer() {
    static QElapsedTimer timer;
    return timer;
}
bool warningDue(QElapsedTimer& timer) {
    if (!timer.isValid() || timer.elapsed() >= WARNING_INTERVAL_MS) {
        timer.restart();
        return true;
    }
    return false;
}

QString markerName(int n) {
    return QStringLiteral("ikTarget%1").arg(n);
}

const char* const SOLUTION_SOURCE_NAMES[] = {"relaxToUnderPoses", "relaxToLimitCenterPoses", "previousSolution",
                                             "underPoses", "limitCenterPoses"};

} // namespace

void AnimInverseKinematics::RotationSum::add(const glm::quat& rotation, float weight) {
    if (glm::dot(sum, rotation) < 0.0f) {
        weight = -weight;
    }
    sum += weight * rotation;
    ++count;
    touched = true;
}

glm::quat AnimInverseKinematics::RotationSum::average() const {
    const float length = glm::length(sum);
    return (count > 0 && length > 0.0f) ? sum / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

AnimInverseKinematics::AnimInverseKinematics(const QString& id) : AnimNode(AnimNode::Type::InverseKinematics, id) {
    missingJointTimer().restart();
}

AnimInverseKinematics::~AnimInverseKinematics() {
    clearConstraints();
    for (int n = 0; n < NUM_DEBUG_TARGET_MARKERS; ++n) {
        DebugDraw::instance().removeMyAvatarMarker(markerName(n));
    }
}

AnimInverseKinematics::SolutionSource AnimInverseKinematics::stringToSolutionSource(const QString& name) {
    for (int i = 0; i < (int)SolutionSource::NumSolutionSources; ++i) {
        if (name == QLatin1String(SOLUTION_SOURCE_NAMES[i])) {
            return (SolutionSource)i;
        }
    }
    return SolutionSource::NumSolutionSources;
}

void AnimInverseKinematics::addTargetBinding(const QString& jointName, const QString& positionVar,
                                             const QString& rotationVar, const QString& typeVar,
                                             const QString& weightVar, float weight,
                                             const std::vector<float>& flexCoefficients,
                                             const QString& poleVectorEnabledVar, const QString& poleReferenceVectorVar,
                                             const QString& poleVectorVar) {
    TargetBinding binding;
    binding.jointName = jointName;
    binding.positionVar = positionVar;
    binding.rotationVar = rotationVar;
    binding.typeVar = typeVar;
    binding.weightVar = weightVar;
    binding.weight = weight;
    binding.numFlexCoefficients = std::min(flexCoefficients.size(), (size_t)IKTarget::MAX_FLEX_COEFFICIENTS);
    std::copy_n(flexCoefficients.begin(), binding.numFlexCoefficients, binding.flexCoefficients.begin());
    binding.poleVectorEnabledVar = poleVectorEnabledVar;
    binding.poleReferenceVectorVar = poleReferenceVectorVar;
    binding.poleVectorVar = poleVectorVar;
    binding.jointIndex = -1;
    for (TargetBinding& existing : _targetBindings) {
        if (existing.jointName == jointName) {
            existing = binding;
            return;
        }
    }
    _targetBindings.push_back(binding);
}

RotationConstraint* AnimInverseKinematics::getConstraint(int jointIndex) const {
    auto found = _constraints.find(jointIndex);
    return found != _constraints.end() ? found->second.get() : nullptr;
}

void AnimInverseKinematics::setDirectJointTarget(int jointIndex, const AnimPose& rigPose) {
    _directJointTargets[jointIndex] = rigPose;
}

void AnimInverseKinematics::clearDirectJointTarget(int jointIndex) {
    _directJointTargets.erase(jointIndex);
}

void AnimInverseKinematics::clearJointLimitHistory() {
    for (auto& entry : _constraints) {
        entry.second->clearTwistMemory();
    }
}

const AnimPoseVec& AnimInverseKinematics::evaluate(const AnimVariantMap&, const AnimContext&, float, AnimVariantMap&) {
    return _relativePoses;
}

const AnimPoseVec& AnimInverseKinematics::overlay(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                                  AnimVariantMap& triggersOut, const AnimPoseVec& underPoses) {
    const int source = animVars.lookup(_solutionSourceVar, (int)_solutionSource);

    // A skeleton bound since the last frame may have another joint count: start over from the
    // under-poses rather than relax poses of the old one.
    const bool sameSkeleton = _skeleton && _skeleton->getNumJoints() == (int)underPoses.size();
    if (sameSkeleton && _relativePoses.size() == underPoses.size()) {
        ProfileRange span(traceSimulationAnimation(), QStringLiteral("ik/relax"), PROFILE_COLOR);
        relax(source, underPoses);
        if (!underPoses.empty()) {
            for (auto& entry : _constraints) {
                if (entry.first < (int)underPoses.size()) {
                    entry.second->adaptLimitsTo(underPoses[entry.first].rot());
                }
            }
        }
    } else {
        loadPoses(underPoses);
    }

    const bool solving = !_relativePoses.empty();
    if (solving) {
        std::vector<IKTarget> targets;
        {
            ProfileRange span(traceSimulationAnimation(), QStringLiteral("ik/computeTargets"), PROFILE_COLOR);
            targets = computeTargets(animVars, underPoses);
        }
        if (targets.empty()) {
            _relativePoses = underPoses;
        } else {
            ChainList chains(targets.size());
            {
                ProfileRange span(traceSimulationAnimation(), QStringLiteral("ik/jointChainInfo"), PROFILE_COLOR);
                for (size_t i = 0; i < targets.size(); ++i) {
                    chains[i].target = targets[i];
                    int index = targets[i].getIndex();
                    chains[i].joints.resize(_skeleton->getChainDepth(index));
                    for (ChainJoint& joint : chains[i].joints) {
                        joint.jointIndex = index;
                        index = _skeleton->getParentIndex(index);
                    }
                }
                _previousChains.resize(targets.size());
                for (size_t i = 0; i < targets.size(); ++i) {
                    const IKTarget& now = chains[i].target;
                    const IKTarget& before = _previousChains[i].target;
                    if (_previousChains[i].blendTimer <= 0.0f &&
                        (now.getType() != before.getType() ||
                         now.getPoleVectorEnabled() != before.getPoleVectorEnabled())) {
                        _previousChains[i].blendTimer = CHAIN_BLEND_TIME;
                        if (now.getType() != IKTarget::Type::Inactive) {
                            _rotationOnlyMemory.erase(now.getIndex());
                        }
                    }
                }
            }
            {
                ProfileRange span(traceSimulationAnimation(), QStringLiteral("ik/shiftHips"), PROFILE_COLOR);
                shiftHips(targets, chains, underPoses);
            }
            {
                ProfileRange span(traceSimulationAnimation(), QStringLiteral("ik/debugDraw"), PROFILE_COLOR);
                drawTargetMarkers(context, targets);
            }
            {
                ProfileRange span(traceSimulationAnimation(), QStringLiteral("ik/ccd"), PROFILE_COLOR);
                applyDirectJointTargets(context);
                preAimLimbs(context, targets);
                solve(context, targets, std::min(dt, 1.0f / 30.0f), chains);
            }
        }
        if (context.getEnableDebugDrawIKConstraints()) {
            debugDrawConstraints(context);
        }
    }
    processOutputJoints(triggersOut);
    return _relativePoses;
}

void AnimInverseKinematics::loadPoses(const AnimPoseVec& underPoses) {
    if (!_skeleton || _skeleton->getNumJoints() != (int)underPoses.size()) {
        _relativePoses.clear();
        _rotationSums.clear();
        _translationSums.clear();
        return;
    }
    _relativePoses = underPoses;
    _rotationSums.resize(underPoses.size());
    _translationSums.resize(underPoses.size());
}

void AnimInverseKinematics::blendToPoses(const AnimPoseVec& targetPoses, const AnimPoseVec& basePoses, float factor) {
    const size_t count = std::min({_relativePoses.size(), targetPoses.size(), basePoses.size()});
    for (size_t i = 0; i < count; ++i) {
        AnimPose& pose = _relativePoses[i];
        pose.rot() =
            _rotationSums[i].touched ? ik::nlerp(pose.rot(), targetPoses[i].rot(), factor) : basePoses[i].rot();
        pose.trans() = basePoses[i].trans();
    }
}

void AnimInverseKinematics::relax(int source, const AnimPoseVec& underPoses) {
    const bool hipsInRange = _hipsIndex >= 0 && _hipsIndex < (int)_relativePoses.size();
    switch (source) {
    case (int)SolutionSource::RelaxToLimitCenterPoses:
        blendToPoses(_midRangePoses, underPoses, 1.0f / 16.0f);
        if (hipsInRange && _hipsIndex < (int)_midRangePoses.size()) {
            _relativePoses[_hipsIndex] = _midRangePoses[_hipsIndex];
        }
        break;
    case (int)SolutionSource::PreviousSolution:
        break;
    case (int)SolutionSource::UnderPoses:
        _relativePoses = underPoses;
        break;
    case (int)SolutionSource::LimitCenterPoses:
        blendToPoses(underPoses, _midRangePoses, 1.0f);
        break;
    default:
        blendToPoses(underPoses, underPoses, 1.0f / 16.0f);
        if (hipsInRange) {
            _relativePoses[_hipsIndex] = underPoses[_hipsIndex];
        }
        break;
    }
}

std::vector<IKTarget> AnimInverseKinematics::computeTargets(const AnimVariantMap& animVars,
                                                            const AnimPoseVec& underPoses) {
    std::vector<IKTarget> targets;
    targets.reserve(_targetBindings.size());
    _hipsTargetIndex = -1;
    for (TargetBinding& binding : _targetBindings) {
        if (binding.jointIndex == -1) {
            binding.jointIndex = _skeleton->nameToJointIndex(binding.jointName);
            if (binding.jointIndex == -1 && warningDue(missingJointTimer())) {
                qCWarning(animation) << "AnimInverseKinematics could not find jointName" << binding.jointName
                                     << "in skeleton";
            }
        }
        IKTarget target;
        if (binding.jointIndex == -1) {
            targets.push_back(target);
            continue;
        }
        target.setType(animVars.lookup(binding.typeVar, (int)IKTarget::Type::PositionAndRotation));
        target.setIndex(binding.jointIndex);
        if (target.getType() == IKTarget::Type::Inactive) {
            targets.push_back(target);
            continue;
        }
        const AnimPose under = _skeleton->getAbsolutePose(binding.jointIndex, underPoses);
        glm::quat rotation = animVars.lookupRigToGeometry(binding.rotationVar, under.rot());
        const glm::vec3 translation = animVars.lookupRigToGeometry(binding.positionVar, under.trans());
        const float weight = animVars.lookup(binding.weightVar, binding.weight);
        // Script-written targets: one that is not finite (or a zero rotation) sits this frame out.
        if (!ik::isFinite(translation) || !ik::toUnitRotation(rotation) || !std::isfinite(weight)) {
            if (warningDue(badTargetTimer())) {
                qCWarning(animation) << "AnimInverseKinematics ignoring a target that is not finite on jointName"
                                     << binding.jointName;
            }
            target.setType((int)IKTarget::Type::Inactive);
            targets.push_back(target);
            continue;
        }
        target.setPose(rotation, translation);
        target.setWeight(weight);
        target.setFlexCoefficients(binding.numFlexCoefficients, binding.flexCoefficients.data());
        target.setPoleVectorEnabled(animVars.lookup(binding.poleVectorEnabledVar, false));
        // A zero or broken pole vector keeps the default rather than normalise to NaN.
        auto unitOrZ = [](const glm::vec3& v) {
            const float length = glm::length(v);
            return (length > 1.0e-6f && std::isfinite(length)) ? v / length : glm::vec3(0.0f, 0.0f, 1.0f);
        };
        target.setPoleVector(unitOrZ(animVars.lookupRigToGeometryVector(binding.poleVectorVar, glm::vec3(0, 0, 1))));
        target.setPoleReferenceVector(
            unitOrZ(animVars.lookupRigToGeometryVector(binding.poleReferenceVectorVar, glm::vec3(0, 0, 1))));
        if (target.getIndex() == _hipsIndex) {
            _hipsTargetIndex = (int)targets.size();
        }
        targets.push_back(target);
    }
    return targets;
}

void AnimInverseKinematics::shiftHips(std::vector<IKTarget>& targets, ChainList& chains,
                                      const AnimPoseVec& underPoses) {
    if (_hipsIndex < 0) {
        return;
    }
    if (_hipsTargetIndex >= 0) {
        AnimPose desired = targets[_hipsTargetIndex].getPose();
        const AnimPose parentAbs = _skeleton->getAbsolutePose(_skeleton->getParentIndex(_hipsIndex), _relativePoses);
        const JointChainInfo& previous = _previousChains[_hipsTargetIndex];
        if (previous.blendTimer > 0.0f && !previous.joints.empty()) {
            AnimPose blended = parentAbs * AnimPose(previous.joints[0].rotation, previous.joints[0].translation);
            blendPoses(1, &blended, &desired, (CHAIN_BLEND_TIME - previous.blendTimer) * 2.0f, &desired);
        }
        AnimPose hips = parentAbs.inverse() * desired;
        hips.scale() = glm::vec3(1.0f);
        _relativePoses[_hipsIndex] = hips;
        if (!chains[_hipsTargetIndex].joints.empty()) {
            chains[_hipsTargetIndex].joints[0].rotation = hips.rot();
            chains[_hipsTargetIndex].joints[0].translation = hips.trans();
        }
    }
    const glm::vec3 shift = _skeleton->getAbsolutePose(_hipsIndex, _relativePoses).trans() -
                            _skeleton->getAbsolutePose(_hipsIndex, underPoses).trans();
    for (IKTarget& target : targets) {
        if (target.getType() == IKTarget::Type::HipsRelativePositionAndRotation) {
            target.setPose(target.getRotation(), target.getTranslation() + shift);
        }
    }
}

void AnimInverseKinematics::drawTargetMarkers(const AnimContext& context, const std::vector<IKTarget>& targets) {
    const bool enabled = context.getEnableDebugDrawIKTargets();
    if (enabled) {
        const glm::mat4 rigToAvatar = matrixFromRotationAndTranslation(Quaternions::Y_180, glm::vec3(0.0f));
        // Markers are numbered from one bounded set of names, so switching the drawing off
        // removes every one of them.
        int n = 0;
        for (const IKTarget& target : targets) {
            if (n >= NUM_DEBUG_TARGET_MARKERS) {
                break;
            }
            const glm::mat4 m = rigToAvatar * context.getGeometryToRigMatrix() *
                                matrixFromRotationAndTranslation(target.getRotation(), target.getTranslation());
            DebugDraw::instance().addMyAvatarMarker(markerName(n++), extractRotationFromScaledMatrix(m),
                                                    extractTranslationFromMatrix(m), glm::vec4(1.0f), 1.0f);
        }
        for (const auto& entry : _directJointTargets) {
            if (n >= NUM_DEBUG_TARGET_MARKERS) {
                break;
            }
            const glm::mat4 m = rigToAvatar * entry.second.toMatrix();
            DebugDraw::instance().addMyAvatarMarker(markerName(n++), extractRotationFromScaledMatrix(m),
                                                    extractTranslationFromMatrix(m), glm::vec4(0, 1, 0, 1), 1.0f);
        }
    } else if (_previousEnableDebugIKTargets) {
        for (int n = 0; n < NUM_DEBUG_TARGET_MARKERS; ++n) {
            DebugDraw::instance().removeMyAvatarMarker(markerName(n));
        }
    }
    _previousEnableDebugIKTargets = enabled;
}

void AnimInverseKinematics::applyDirectJointTargets(const AnimContext& context) {
    if (_directJointTargets.empty()) {
        return;
    }
    const int leftArm = _armAndShoulderJoints[0];
    const int rightArm = _armAndShoulderJoints[1];
    const int leftShoulder = _armAndShoulderJoints[2];
    const int rightShoulder = _armAndShoulderJoints[3];
    bool shoulderTargeted = false;
    for (const auto& entry : _directJointTargets) {
        if (entry.first >= 0 && (entry.first == leftShoulder || entry.first == rightShoulder)) {
            shoulderTargeted = true;
        }
    }
    const AnimPose rigToGeometry(glm::inverse(context.getGeometryToRigMatrix()));
    const int jointCount = (int)_relativePoses.size();
    for (const auto& entry : _directJointTargets) {
        const int joint = entry.first;
        // The rig's joint indices and poses are checked like any other target.
        if (joint < 0 || joint >= jointCount || !ik::isFinite(entry.second.trans()) ||
            !ik::isFinite(entry.second.rot()) || !ik::isFinite(entry.second.scale())) {
            continue;
        }
        AnimPose goal = rigToGeometry * entry.second;
        goal.scale() = glm::vec3(1.0f);
        const int parent = _skeleton->getParentIndex(joint);
        AnimPose parentAbs = parent >= 0 ? _skeleton->getAbsolutePose(parent, _relativePoses) : AnimPose::identity;
        if (shoulderTargeted && (joint == leftArm || joint == rightArm) && parent >= 0) {
            const AnimPose grandAbs = _skeleton->getAbsolutePose(_skeleton->getParentIndex(parent), _relativePoses);
            parentAbs = aimPoseAt(parentAbs, goal.trans());
            _relativePoses[parent] = grandAbs.inverse() * parentAbs;
        }
        const glm::vec3 keep = _relativePoses[joint].trans();
        _relativePoses[joint] = parentAbs.inverse() * goal;
        _relativePoses[joint].trans() = keep;
    }
}

void AnimInverseKinematics::preAimLimbs(const AnimContext&, const std::vector<IKTarget>& targets) {
    for (const IKTarget& target : targets) {
        if (target.getType() != IKTarget::Type::PositionAndRotation || target.getIndex() == -1) {
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            const int tip = _limbJoints[i][0];
            const int base = _limbJoints[i][1];
            if (tip != target.getIndex() || base == -1) {
                continue;
            }
            const AnimPose tipAbs = _skeleton->getAbsolutePose(tip, _relativePoses);
            const AnimPose baseAbs = _skeleton->getAbsolutePose(base, _relativePoses);
            const AnimPose baseParentAbs = _skeleton->getAbsolutePose(_skeleton->getParentIndex(base), _relativePoses);
            const glm::vec3 current = tipAbs.trans() - baseAbs.trans();
            const glm::vec3 wanted = target.getTranslation() - baseAbs.trans();
            const glm::vec3 axis = glm::cross(current, wanted);
            const float axisLength = glm::length(axis);
            if (!(axisLength > 1.0e-4f)) {
                continue;
            }
            const float cosine = glm::dot(current, wanted) / (glm::length(current) * glm::length(wanted));
            const float angle = std::acos(std::min(1.0f, std::max(-1.0f, cosine)));
            const glm::quat delta = glm::angleAxis(angle, axis / axisLength);
            _relativePoses[base].rot() = glm::inverse(baseParentAbs.rot()) * delta * baseAbs.rot();
        }
    }
}

void AnimInverseKinematics::setSkeletonInternal(AnimSkeleton::Pointer skeleton) {
    AnimNode::setSkeletonInternal(std::move(skeleton));
    for (TargetBinding& binding : _targetBindings) {
        binding.jointIndex = -1;
    }
    for (RotationSum& sum : _rotationSums) {
        sum.clearAll();
    }
    for (TranslationSum& sum : _translationSums) {
        sum.clearAll();
    }
    // Cached placements index joints of the skeleton they were learned on.
    _splineJointInfoMap.clear();
    if (_skeleton) {
        initConstraints();
        initMidRangePoses();
        _headIndex = _skeleton->nameToJointIndex(QStringLiteral("Head"));
        _hipsIndex = _skeleton->nameToJointIndex(QStringLiteral("Hips"));
        static const char* const LIMBS[4][2] = {
            {"LeftHand", "LeftArm"}, {"RightHand", "RightArm"}, {"LeftFoot", "LeftUpLeg"}, {"RightFoot", "RightUpLeg"}};
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 2; ++j) {
                _limbJoints[i][j] = _skeleton->nameToJointIndex(QLatin1String(LIMBS[i][j]));
            }
        }
        static const char* const ARMS_AND_SHOULDERS[4] = {"LeftArm", "RightArm", "LeftShoulder", "RightShoulder"};
        for (int i = 0; i < 4; ++i) {
            _armAndShoulderJoints[i] = _skeleton->nameToJointIndex(QLatin1String(ARMS_AND_SHOULDERS[i]));
        }
    } else {
        clearConstraints();
        _headIndex = -1;
        _hipsIndex = -1;
    }
}
