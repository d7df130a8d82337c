// Turns a three-joint limb about its base-to-tip line so that it bends toward a pole vector.

#include "AnimPoleVectorConstraint.h"

#include <algorithm>
#include <cmath>

#include "DebugDraw.h"
#include "GLMHelpers.h"
#include "IKUtil.h"

AnimPoleVectorConstraint::AnimPoleVectorConstraint(const QString& id, bool enabled, const glm::vec3& referenceVector,
                                                   const QString& baseJointName, const QString& midJointName,
                                                   const QString& tipJointName, const QString& enabledVar,
                                                   const QString& poleVectorVar)
    : AnimNode(AnimNode::Type::PoleVectorConstraint, id), _enabled(enabled), _referenceVector(referenceVector),
      _baseJointName(baseJointName), _midJointName(midJointName), _tipJointName(tipJointName), _enabledVar(enabledVar),
      _poleVectorVar(poleVectorVar) {}

void AnimPoleVectorConstraint::setSkeletonInternal(AnimSkeleton::Pointer skeleton) {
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

const AnimPoseVec& AnimPoleVectorConstraint::evaluate(const AnimVariantMap& animVars, const AnimContext& context,
                                                      float dt, AnimVariantMap& triggersOut) {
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
    glm::vec3 poleVector(0.0f, 0.0f, 1.0f);
    if (!_poleVectorVar.isEmpty() && animVars.hasKey(_poleVectorVar)) {
        poleVector = animVars.lookupRigToGeometryVector(_poleVectorVar, poleVector);
    }
    // A pole vector that is not finite counts as none: the node eases out.
    if (!ik::isFinite(poleVector)) {
        poleVector = glm::vec3(0.0f);
    }
    bool enabled = animVars.lookup(_enabledVar, _enabled);
    if (glm::length(poleVector) < 1.0e-4f) {
        enabled = false;
    }
    if (enabled != _enabled) {
        AnimChain snapshot;
        snapshot.buildFromRelativePoses(*_skeleton, _poses, _tipJointIndex);
        _snapshotChain = snapshot;
        _interpAlphaVel = INTERP_ALPHA_VEL;
        _interpAlpha = 0.0f;
        _interpType = enabled ? IKInterpType::SnapshotToSolve : IKInterpType::SnapshotToUnderPoses;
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

    const glm::vec3 refVector = midAbs.xformVectorFast(_referenceVector);
    const float refLength = glm::length(refVector);
    const glm::vec3 axis = baseAbs.trans() - tipAbs.trans();
    const float axisLength = glm::length(axis);
    const glm::vec3 u = axisLength > 0.0f ? axis / axisLength : glm::vec3(0.0f);
    const glm::vec3 sideVector = glm::cross(u, refVector);
    const float sideLength = glm::length(sideVector);
    const glm::vec3 projectedRef = refVector - glm::dot(u, refVector) * u;
    const glm::vec3 projectedPole = poleVector - glm::dot(u, poleVector) * u;
    const float projectedRefLength = glm::length(projectedRef);
    const float projectedPoleLength = glm::length(projectedPole);
    const float EPSILON = 1.0e-4f;
    if (axisLength > EPSILON && refLength > EPSILON && sideLength > EPSILON && projectedRefLength > EPSILON &&
        projectedPoleLength > EPSILON) {
        const float cosine = glm::dot(projectedPole / projectedPoleLength, projectedRef / projectedRefLength);
        const float theta = std::acos(std::min(1.0f, std::max(-1.0f, cosine)));
        const float sign = glm::dot(sideVector, poleVector) < 0.0f ? -1.0f : 1.0f;
        const glm::quat delta = glm::angleAxis(sign * theta, u);
        const glm::quat baseRotation = glm::inverse(baseParentRotation) * delta * baseAbs.rot();
        ikChain.setRelativePoseAtJointIndex(
            _baseJointIndex, AnimPose(glm::vec3(1.0f), baseRotation, underPoses[_baseJointIndex].trans()));
        const glm::quat tipRotation = glm::inverse(midAbs.rot()) * glm::inverse(delta) * tipAbs.rot();
        ikChain.setRelativePoseAtJointIndex(_tipJointIndex,
                                            AnimPose(glm::vec3(1.0f), tipRotation, underPoses[_tipJointIndex].trans()));
    }

    _poses = underPoses;
    const AnimChain& finalChain = enabled ? ikChain : underChain;
    if (_interpType != IKInterpType::None) {
        _interpAlpha += dt * _interpAlphaVel;
        if (_interpAlpha < 1.0f) {
            AnimChain interpChain = _interpType == IKInterpType::SnapshotToUnderPoses ? underChain : ikChain;
            interpChain.blend(_snapshotChain, _interpAlpha);
            interpChain.outputRelativePoses(_poses);
        } else {
            _interpType = IKInterpType::None;
            finalChain.outputRelativePoses(_poses);
        }
    } else {
        finalChain.outputRelativePoses(_poses);
    }

    if (context.getEnableDebugDrawIKChains()) {
        const glm::mat4 m = context.getRigToWorldMatrix() * context.getGeometryToRigMatrix();
        DebugDraw& draw = DebugDraw::instance();
        if (_interpType == IKInterpType::None && enabled) {
            // The poses before the solve, as they were read.
            for (int i = 1; i < underChain.size(); ++i) {
                draw.drawRay(transformPointProjective(m, underChain[i - 1].absolutePose.trans()),
                             transformPointProjective(m, underChain[i].absolutePose.trans()), glm::vec4(0, 0, 1, 1));
            }
        }
        if (enabled) {
            const glm::vec3 b = transformPointProjective(m, baseAbs.trans());
            const glm::vec3 t = transformPointProjective(m, tipAbs.trans());
            draw.drawRay(b, t, glm::vec4(0, 1, 1, 1));
            const glm::vec3 mid = (b + t) / 2.0f;
            auto rayAlong = [&](const glm::vec3& v, const glm::vec4& color) {
                const glm::vec3 direction = transformDirection(m, v);
                const float length = glm::length(direction);
                if (length > 0.0f) {
                    draw.drawRay(mid, mid + 0.5f * direction / length, color);
                }
            };
            rayAlong(poleVector, glm::vec4(0, 1, 0, 1));
            rayAlong(refVector, glm::vec4(1, 0, 0, 1));
            rayAlong(glm::cross(poleVector, refVector), glm::vec4(1, 0, 1, 1));
        }
    }
    processOutputJoints(triggersOut);
    return _poses;
}
