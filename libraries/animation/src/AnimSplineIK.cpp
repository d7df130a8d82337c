// Lays a flexible chain along two cubic Hermite curves, base to mid and mid to tip, each joint
// following its curve by a flex coefficient.

#include "AnimSplineIK.h"

#include <algorithm>
#include <cmath>

#include "AnimUtil.h"
#include "AnimationLogging.h"
#include "CubicHermiteSpline.h"
#include "DebugDraw.h"
#include "GLMHelpers.h"
#include "IKUtil.h"

namespace {

bool isAncestorOrSelf(const AnimSkeleton& skeleton, int ancestor, int joint) {
    for (; joint != -1; joint = skeleton.getParentIndex(joint)) {
        if (joint == ancestor) {
            return true;
        }
    }
    return false;
}

size_t copyCoefficients(const std::vector<float>& from, std::array<float, IKTarget::MAX_FLEX_COEFFICIENTS>& to) {
    const size_t count = std::min(from.size(), to.size());
    std::copy_n(from.begin(), count, to.begin());
    return count;
}

} // namespace

AnimSplineIK::AnimSplineIK(const QString& id, float alpha, bool enabled, float interpDuration,
                           const QString& baseJointName, const QString& midJointName, const QString& tipJointName,
                           const QString& basePositionVar, const QString& baseRotationVar,
                           const QString& midPositionVar, const QString& midRotationVar, const QString& tipPositionVar,
                           const QString& tipRotationVar, const QString& alphaVar, const QString& enabledVar,
                           const std::vector<float>& tipTargetFlexCoefficients,
                           const std::vector<float>& midTargetFlexCoefficients)
    : AnimNode(AnimNode::Type::SplineIK, id), _alpha(alpha), _enabled(enabled), _interpDuration(interpDuration),
      _baseJointName(baseJointName), _midJointName(midJointName), _tipJointName(tipJointName),
      _basePositionVar(basePositionVar), _baseRotationVar(baseRotationVar), _midPositionVar(midPositionVar),
      _midRotationVar(midRotationVar), _tipPositionVar(tipPositionVar), _tipRotationVar(tipRotationVar),
      _alphaVar(alphaVar), _enabledVar(enabledVar) {
    _numTipTargetFlexCoefficients = copyCoefficients(tipTargetFlexCoefficients, _tipTargetFlexCoefficients);
    _numMidTargetFlexCoefficients = copyCoefficients(midTargetFlexCoefficients, _midTargetFlexCoefficients);
}

void AnimSplineIK::setSkeletonInternal(AnimSkeleton::Pointer skeleton) {
    AnimNode::setSkeletonInternal(std::move(skeleton));
    // Placements learned on another skeleton would index joints this one may lack.
    _splineJointInfoMap.clear();
    _chainValid = false;
    if (!_skeleton) {
        _baseJointIndex = _midJointIndex = _tipJointIndex = -1;
        return;
    }
    const std::vector<int> indices = _skeleton->lookUpJointIndices({_baseJointName, _tipJointName, _midJointName});
    _baseJointIndex = indices[0];
    _tipJointIndex = indices[1];
    _midJointIndex = indices[2];
    if (_baseJointIndex != -1 && _midJointIndex != -1 && _tipJointIndex != -1) {
        // The curve walks run from a target joint down its parents to the base.
        _chainValid = isAncestorOrSelf(*_skeleton, _baseJointIndex, _midJointIndex) &&
                      isAncestorOrSelf(*_skeleton, _midJointIndex, _tipJointIndex);
        if (!_chainValid) {
            qCWarning(animation) << "AnimSplineIK, joints" << _baseJointName << _midJointName << _tipJointName
                                 << "are not one chain from base to tip, id =" << _id;
        }
    }
}

AnimPoseVec AnimSplineIK::computeAbsolutePoses(const AnimPoseVec& poses) const {
    AnimPoseVec absolute(poses.size());
    for (size_t i = 0; i < poses.size(); ++i) {
        const int parent = _skeleton->getParentIndex((int)i);
        absolute[i] = parent < 0 ? poses[i] : absolute[parent] * poses[i];
    }
    return absolute;
}

void AnimSplineIK::startInterpolation(IKInterpType type) {
    AnimChain snapshot;
    snapshot.buildFromRelativePoses(*_skeleton, _poses, _tipJointIndex);
    _snapshotChain = snapshot;
    _interpAlpha = 0.0f;
    if (_interpDuration > 0.0f) {
        _interpAlphaVel = 30.0f / _interpDuration;
        _interpType = type;
    } else {
        _interpType = IKInterpType::None;
    }
}

IKTarget AnimSplineIK::readTarget(const AnimVariantMap& animVars, int index, const QString& rotationVar,
                                  const QString& positionVar) const {
    const AnimPose current = _skeleton->getAbsolutePose(index, _poses);
    glm::quat rotation = animVars.lookupRigToGeometry(rotationVar, current.rot());
    glm::vec3 position = animVars.lookupRigToGeometry(positionVar, current.trans());
    // Script-written targets that are not finite leave the joint where it is.
    if (!ik::toUnitRotation(rotation)) {
        rotation = current.rot();
    }
    if (!ik::isFinite(position)) {
        position = current.trans();
    }
    IKTarget target;
    target.setType((int)IKTarget::Type::Spline);
    target.setWeight(1.0f);
    target.setIndex(index);
    target.setPose(rotation, position);
    return target;
}

const AnimPoseVec& AnimSplineIK::evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                          AnimVariantMap& triggersOut) {
    if (_children.size() != 1) {
        return _poses;
    }
    const float a0 = animVars.lookup(_alphaVar, _alpha);
    const AnimPoseVec underPoses = _children[0]->evaluate(animVars, context, dt, triggersOut);
    const float alpha = std::min(1.0f, std::max(0.0f, a0));
    if (!_skeleton || !_chainValid || alpha < 1.0e-6f || underPoses.empty() ||
        (int)underPoses.size() != _skeleton->getNumJoints()) {
        _poses = underPoses;
        return _poses;
    }
    if (_poses.size() != underPoses.size()) {
        _poses = underPoses;
    }
    const bool enabled = animVars.lookup(_enabledVar, _enabled);
    if (enabled != _enabled) {
        startInterpolation(enabled ? IKInterpType::SnapshotToSolve : IKInterpType::SnapshotToUnderPoses);
        _enabled = enabled;
    }
    _poses = underPoses;
    if (_interpType == IKInterpType::None && !enabled) {
        return _poses;
    }
    AnimChain underChain;
    underChain.buildFromRelativePoses(*_skeleton, underPoses, _tipJointIndex);

    const IKTarget baseTarget = readTarget(animVars, _baseJointIndex, _baseRotationVar, _basePositionVar);
    const int baseParent = _skeleton->getParentIndex(_baseJointIndex);
    const AnimPose parentPose = baseParent >= 0 ? _skeleton->getAbsolutePose(baseParent, _poses) : AnimPose::identity;
    _poses[_baseJointIndex] = parentPose.inverse() * baseTarget.getPose();
    _poses[_baseJointIndex].scale() = glm::vec3(1.0f);

    const bool debug = context.getEnableDebugDrawIKChains();
    IKTarget midTarget = readTarget(animVars, _midJointIndex, _midRotationVar, _midPositionVar);
    midTarget.setFlexCoefficients(_numMidTargetFlexCoefficients, _midTargetFlexCoefficients.data());
    AnimPoseVec absolutePoses = computeAbsolutePoses(_poses);
    AnimChain midChain;
    midChain.buildFromRelativePoses(*_skeleton, _poses, _midJointIndex);
    solveTargetWithSpline(context, _baseJointIndex, midTarget, absolutePoses, debug, midChain);
    midChain.outputRelativePoses(_poses);

    IKTarget tipTarget = readTarget(animVars, _tipJointIndex, _tipRotationVar, _tipPositionVar);
    tipTarget.setFlexCoefficients(_numTipTargetFlexCoefficients, _tipTargetFlexCoefficients.data());
    absolutePoses = computeAbsolutePoses(_poses);
    AnimChain tipChain;
    tipChain.buildFromRelativePoses(*_skeleton, _poses, _tipJointIndex);
    solveTargetWithSpline(context, _midJointIndex, tipTarget, absolutePoses, debug, tipChain);
    tipChain.buildDirtyAbsolutePoses();
    tipChain.outputRelativePoses(_poses);

    AnimChain ikChain;
    ikChain.buildFromRelativePoses(*_skeleton, _poses, _tipJointIndex);
    if (ikChain.size() == underChain.size()) {
        ikChain.blend(underChain, alpha);
    }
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

    static const QString MARKERS[3] = {QStringLiteral("ikTargetSplineTip"), QStringLiteral("ikTargetSplineMid"),
                                       QStringLiteral("ikTargetSplineBase")};
    if (context.getEnableDebugDrawIKTargets()) {
        const IKTarget* targets[3] = {&tipTarget, &midTarget, &baseTarget};
        for (int i = 0; i < 3; ++i) {
            const glm::mat4 m =
                matrixFromRotationAndTranslation(Quaternions::Y_180, glm::vec3(0.0f)) *
                context.getGeometryToRigMatrix() *
                matrixFromRotationAndTranslation(targets[i]->getRotation(), targets[i]->getTranslation());
            DebugDraw::instance().addMyAvatarMarker(MARKERS[i], extractRotationFromScaledMatrix(m),
                                                    extractTranslationFromMatrix(m), glm::vec4(1.0f), 1.0f);
        }
    } else if (_previousEnableDebugIKTargets) {
        for (const QString& name : MARKERS) {
            DebugDraw::instance().removeMyAvatarMarker(name);
        }
    }
    _previousEnableDebugIKTargets = context.getEnableDebugDrawIKTargets();
    return _poses;
}

void AnimSplineIK::computeAndCacheSplineJointInfos(const AnimContext&, int baseIndex, const IKTarget& target) {
    const int targetIndex = target.getIndex();
    const AnimPose tipPose = _skeleton->getAbsoluteDefaultPose(targetIndex);
    const AnimPose basePose = _skeleton->getAbsoluteDefaultPose(baseIndex);
    const float baseGain = targetIndex == _tipJointIndex ? 0.5f : 1.0f;
    const CubicHermiteSplineFunctorWithArcLength spline(tipPose.rot(), tipPose.trans(), basePose.rot(),
                                                        basePose.trans(), baseGain, 1.0f);
    const float total = spline.arcLength(1.0f);
    const glm::vec3 baseToTip = tipPose.trans() - basePose.trans();
    const float baseToTipLength = glm::length(baseToTip);

    std::vector<SplineJointInfo> infos;
    const int stop = _skeleton->getParentIndex(baseIndex);
    for (int index = targetIndex; index != stop && index != -1; index = _skeleton->getParentIndex(index)) {
        const AnimPose defaultPose = _skeleton->getAbsoluteDefaultPose(index);
        // A target joint on its base leaves no line to measure along: the curve's start.
        const float ratio =
            baseToTipLength > 0.0f
                ? glm::dot(defaultPose.trans() - basePose.trans(), baseToTip / baseToTipLength) / baseToTipLength
                : 0.0f;
        const float t = spline.arcLengthInverse(ratio * total);
        const AnimPose curvePose(ik::curveFrame(spline, t, defaultPose.rot()), spline(t));
        infos.push_back({index, ratio, curvePose.inverse() * defaultPose});
    }
    _splineJointInfoMap[targetIndex] = std::move(infos);
}

void AnimSplineIK::solveTargetWithSpline(const AnimContext& context, int baseIndex, const IKTarget& target,
                                         const AnimPoseVec& absolutePoses, bool debug, AnimChain& chainOut) {
    const int targetIndex = target.getIndex();
    const AnimPose basePose = absolutePoses[baseIndex];
    const AnimPose tipPose(target.getRotation(), target.getTranslation());
    const float baseGain = targetIndex == _tipJointIndex ? 0.5f : 1.0f;
    const CubicHermiteSplineFunctorWithArcLength spline(tipPose, basePose, baseGain, 1.0f);
    const float total = spline.arcLength(1.0f);
    if (_splineJointInfoMap.find(targetIndex) == _splineJointInfoMap.end()) {
        computeAndCacheSplineJointInfos(context, baseIndex, target);
    }
    const std::vector<SplineJointInfo>& infos = _splineJointInfoMap[targetIndex];
    const int baseParent = _skeleton->getParentIndex(baseIndex);
    AnimPose parentAbs = baseParent >= 0 ? absolutePoses[baseParent] : AnimPose::identity;
    const int k = (int)infos.size();
    const int m = (int)target.getNumFlexCoefficients();
    for (int i = k - 1; i >= 0; --i) {
        const SplineJointInfo& info = infos[i];
        const float t = spline.arcLengthInverse(info.ratio * total);
        const glm::vec3 position = spline(t);
        const float s = targetIndex == _tipJointIndex ? t * t : t;
        glm::quat tipRotation = tipPose.rot();
        if (glm::dot(basePose.rot(), tipRotation) < 0.0f) {
            tipRotation = -tipRotation;
        }
        const glm::quat twist = ik::normalizedOrIdentity((1.0f - s) * basePose.rot() + s * tipRotation);
        const AnimPose desired = AnimPose(ik::curveFrame(spline, t, twist), position) * info.offsetPose;

        float flex;
        if (m == k) {
            flex = target.getFlexCoefficient(i);
        } else if (info.ratio < 1.0f) {
            // The coefficients spread by ratio from the base (first) to the target joint (last).
            const float x = std::max(0.0f, (float)(m - 1) * info.ratio);
            const int b = (int)std::floor(x);
            const float f = x - (float)b;
            flex = target.getFlexCoefficient(b) * (1.0f - f) + target.getFlexCoefficient(b + 1) * f;
        } else {
            flex = target.getFlexCoefficient(m > 0 ? m - 1 : IKTarget::MAX_FLEX_COEFFICIENTS);
        }
        AnimPose flexed;
        blendPoses(1, &absolutePoses[info.jointIndex], &desired, flex, &flexed);
        AnimPose relative = parentAbs.inverse() * flexed;
        if (info.jointIndex != baseIndex) {
            const float length = glm::length(relative.trans());
            if (length > 1.0e-4f) {
                const float defaultLength = glm::length(_skeleton->getRelativeDefaultPose(info.jointIndex).trans());
                if (length > 1.15f * defaultLength) {
                    relative.trans() *= 1.15f * defaultLength / length;
                } else if (length < 0.85f * defaultLength) {
                    relative.trans() *= 0.85f * defaultLength / length;
                }
            } else {
                relative.trans() = glm::vec3(0.0f);
            }
        }
        if (!chainOut.setRelativePoseAtJointIndex(info.jointIndex, relative)) {
            qCDebug(animation) << "error: joint not found in spline chain";
        }
        parentAbs = flexed;
    }
    if (debug) {
        const glm::mat4 world = context.getRigToWorldMatrix() * context.getGeometryToRigMatrix();
        for (int i = 1; i < chainOut.size(); ++i) {
            DebugDraw::instance().drawRay(transformPointProjective(world, chainOut[i - 1].absolutePose.trans()),
                                          transformPointProjective(world, chainOut[i].absolutePose.trans()),
                                          glm::vec4(0, 1, 1, 1));
        }
    }
}
