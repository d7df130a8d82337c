// Bends a three-joint limb so that its tip reaches a target: law-of-cosines hinge at the mid
// joint, a swing at the base, the target rotation at the tip, eased in and out.

#include "AnimTwoBoneIK.h"

#include <algorithm>
#include <cmath>

#include "DebugDraw.h"
#include "GLMHelpers.h"
#include "IKUtil.h"

AnimTwoBoneIK::AnimTwoBoneIK(const QString& id, float alpha, bool enabled, float interpDuration,
                             const QString& baseJointName, const QString& midJointName, const QString& tipJointName,
                             const glm::vec3& midHingeAxis, const QString& alphaVar, const QString& enabledVar,
                             const QString& endEffectorRotationVarVar, const QString& endEffectorPositionVarVar)
    : AnimNode(AnimNode::Type::TwoBoneIK, id), _alpha(alpha), _enabled(enabled), _interpDuration(interpDuration),
      _baseJointName(baseJointName), _midJointName(midJointName), _tipJointName(tipJointName),
      _midHingeAxis(glm::normalize(midHingeAxis)), _alphaVar(alphaVar), _enabledVar(enabledVar),
      _endEffectorRotationVarVar(endEffectorRotationVarVar), _endEffectorPositionVarVar(endEffectorPositionVarVar) {}

void AnimTwoBoneIK::setSkeletonInternal(AnimSkeleton::Pointer skeleton) {
    AnimNode::setSkeletonInternal(std::move(skeleton));
    if (!_skeleton) {
        _baseJointIndex = _midJointIndex = _tipJointIndex = -1;
        return;
    }
    const std::vector<int> indices = _skeleton->lookUpJointIndices({_baseJointName, _midJointName, _tipJointName});
    _baseJointIndex = indices[0];
    _midJointIndex = indices[1];
    _tipJointIndex = indices[2];
    if (_baseJointIndex != -1) {
        _baseParentJointIndex = _skeleton->getParentIndex(_baseJointIndex);
    }
}

void AnimTwoBoneIK::startInterpolation(IKInterpType type) {
    AnimChain snapshot;
    snapshot.buildFromRelativePoses(*_skeleton, _poses, _tipJointIndex);
    _snapshotChain = snapshot;
    _interpAlpha = 0.0f;
    // A duration of zero or less switches at once instead of easing at an infinite rate.
    if (_interpDuration > 0.0f) {
        _interpAlphaVel = 30.0f / _interpDuration;
        _interpType = type;
    } else {
        _interpType = IKInterpType::None;
    }
}

const AnimPoseVec& AnimTwoBoneIK::evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                           AnimVariantMap& triggersOut) {
    if (_children.size() != 1) {
        return _poses;
    }
    const AnimPoseVec underPoses = _children[0]->evaluate(animVars, context, dt, triggersOut);
    if (!_skeleton || _baseJointIndex == -1 || _midJointIndex == -1 || _tipJointIndex == -1 || underPoses.empty() ||
        (int)underPoses.size() != _skeleton->getNumJoints()) {
        _poses = underPoses;
        return _poses;
    }
    if (_poses.size() != underPoses.size()) {
        _poses = underPoses;
    }
    const float alpha = std::min(1.0f, std::max(0.0f, animVars.lookup(_alphaVar, _alpha)));
    if (alpha == 0.0f) {
        _poses = underPoses;
        return _poses;
    }
    const bool enabled = animVars.lookup(_enabledVar, _enabled);
    if (enabled != _enabled) {
        startInterpolation(enabled ? IKInterpType::SnapshotToSolve : IKInterpType::SnapshotToUnderPoses);
        _enabled = enabled;
    }
    if (_interpType == IKInterpType::None && !enabled) {
        _poses = underPoses;
        return _poses;
    }

    AnimChain underChain;
    underChain.buildFromRelativePoses(*_skeleton, underPoses, _tipJointIndex);
    AnimChain ikChain = underChain;

    const glm::quat baseParentRotation = ikChain.getAbsolutePoseFromJointIndex(_baseParentJointIndex).rot();
    const AnimPose baseAbs = ikChain.getAbsolutePoseFromJointIndex(_baseJointIndex);
    const AnimPose midAbs = ikChain.getAbsolutePoseFromJointIndex(_midJointIndex);
    const AnimPose tipAbs = ikChain.getAbsolutePoseFromJointIndex(_tipJointIndex);

    const QString rotationVar = animVars.lookup(_endEffectorRotationVarVar, QString());
    const QString positionVar = animVars.lookup(_endEffectorPositionVarVar, QString());
    if ((!_lastEndEffectorRotationVar.isEmpty() && _lastEndEffectorRotationVar != rotationVar) ||
        (!_lastEndEffectorPositionVar.isEmpty() && _lastEndEffectorPositionVar != positionVar)) {
        startInterpolation(IKInterpType::SnapshotToSolve);
    }

    glm::quat targetRotation = tipAbs.rot();
    glm::vec3 targetPosition = tipAbs.trans();
    if (triggersOut.hasKey(rotationVar)) {
        targetRotation = triggersOut.lookupRigToGeometry(rotationVar, tipAbs.rot());
    } else if (animVars.hasKey(rotationVar)) {
        targetRotation = animVars.lookupRigToGeometry(rotationVar, tipAbs.rot());
    }
    if (triggersOut.hasKey(positionVar)) {
        targetPosition = triggersOut.lookupRigToGeometry(positionVar, tipAbs.trans());
    } else if (animVars.hasKey(positionVar)) {
        targetPosition = animVars.lookupRigToGeometry(positionVar, tipAbs.trans());
    }
    // A target that is not finite (or a zero rotation) from a script: the tip keeps its own pose.
    if (!ik::toUnitRotation(targetRotation)) {
        targetRotation = tipAbs.rot();
    }
    if (!ik::isFinite(targetPosition)) {
        targetPosition = tipAbs.trans();
    }
    _lastEndEffectorRotationVar = rotationVar;
    _lastEndEffectorPositionVar = positionVar;

    const float r0 = glm::distance(baseAbs.trans(), midAbs.trans());
    const float r1 = glm::distance(midAbs.trans(), tipAbs.trans());
    const float d = glm::distance(baseAbs.trans(), targetPosition);
    float angle = 0.0f;
    if (d < r0 + r1 && d > 0.0f && r0 > 0.0f && r1 > 0.0f) {
        // The interior angle at the mid joint by the law of cosines. (The height of the mid joint
        // over the base-to-target line gives it only while that triangle has no obtuse angle at
        // the base or the target.) A target nearer than |r0 - r1| folds the limb completely.
        const float cosine = (r0 * r0 + r1 * r1 - d * d) / (2.0f * r0 * r1);
        angle = PI - std::acos(std::min(1.0f, std::max(-1.0f, cosine)));
    }
    const AnimPose& underMid = underPoses[_midJointIndex];
    ikChain.setRelativePoseAtJointIndex(
        _midJointIndex, AnimPose(underMid.scale(), glm::angleAxis(angle, _midHingeAxis), underMid.trans()));
    ikChain.buildDirtyAbsolutePoses();

    const glm::vec3 tipVec = ikChain.getAbsolutePoseFromJointIndex(_tipJointIndex).trans() - baseAbs.trans();
    const glm::vec3 targetVec = targetPosition - baseAbs.trans();
    const glm::vec3 c = glm::cross(tipVec, targetVec);
    const float cLength = glm::length(c);
    if (cLength > 1.0e-4f) {
        const float cosine = glm::dot(tipVec, targetVec) / (glm::length(tipVec) * glm::length(targetVec));
        const float theta = std::acos(std::min(1.0f, std::max(-1.0f, cosine)));
        const glm::quat delta = glm::angleAxis(theta, c / cLength);
        const glm::quat baseRotation = glm::inverse(baseParentRotation) * (delta * baseAbs.rot());
        const AnimPose& underBase = underPoses[_baseJointIndex];
        ikChain.setRelativePoseAtJointIndex(_baseJointIndex,
                                            AnimPose(underBase.scale(), baseRotation, underBase.trans()));
    }
    ikChain.buildDirtyAbsolutePoses();
    const glm::quat tipRotation =
        glm::inverse(ikChain.getAbsolutePoseFromJointIndex(_midJointIndex).rot()) * targetRotation;
    const AnimPose& underTip = underPoses[_tipJointIndex];
    ikChain.setRelativePoseAtJointIndex(_tipJointIndex, AnimPose(underTip.scale(), tipRotation, underTip.trans()));

    if (ikChain.size() == underChain.size()) {
        ikChain.blend(underChain, alpha);
    }
    _poses = underPoses;
    const AnimChain& finalChain = enabled ? ikChain : underChain;

    if (_interpType != IKInterpType::None) {
        _interpAlpha += dt * _interpAlphaVel;
        const float ease = 1.0f - std::pow(2.0f, -10.0f * _interpAlpha);
        if (_interpAlpha < 1.0f) {
            AnimChain interpChain = _interpType == IKInterpType::SnapshotToUnderPoses ? underChain : ikChain;
            interpChain.blend(_snapshotChain, ease);
            interpChain.outputRelativePoses(_poses);
        } else {
            _interpType = IKInterpType::None;
            finalChain.outputRelativePoses(_poses);
        }
    } else {
        finalChain.outputRelativePoses(_poses);
    }

    if (context.getEnableDebugDrawIKTargets() || _previousEnableDebugIKTargets) {
        drawTargetMarker(context, targetRotation, targetPosition);
    }
    _previousEnableDebugIKTargets = context.getEnableDebugDrawIKTargets();
    if (context.getEnableDebugDrawIKChains() && _interpType == IKInterpType::None && enabled) {
        const glm::mat4 m = context.getRigToWorldMatrix() * context.getGeometryToRigMatrix();
        for (int i = 1; i < ikChain.size(); ++i) {
            DebugDraw::instance().drawRay(transformPointProjective(m, ikChain[i - 1].absolutePose.trans()),
                                          transformPointProjective(m, ikChain[i].absolutePose.trans()),
                                          glm::vec4(0, 1, 1, 1));
        }
    }
    processOutputJoints(triggersOut);
    return _poses;
}

void AnimTwoBoneIK::drawTargetMarker(const AnimContext& context, const glm::quat& targetRotation,
                                     const glm::vec3& targetPosition) {
    const QString markerName = _id + QStringLiteral("_target");
    if (context.getEnableDebugDrawIKTargets()) {
        const glm::mat4 m = matrixFromRotationAndTranslation(Quaternions::Y_180, glm::vec3(0.0f)) *
                            context.getGeometryToRigMatrix() *
                            matrixFromRotationAndTranslation(targetRotation, targetPosition);
        DebugDraw::instance().addMyAvatarMarker(markerName, extractRotationFromScaledMatrix(m),
                                                extractTranslationFromMatrix(m),
                                                _enabled ? glm::vec4(0, 1, 0, 1) : glm::vec4(1, 0, 0, 1), 1.0f);
    } else {
        DebugDraw::instance().removeMyAvatarMarker(markerName);
    }
}
