// The solve of the multi-target inverse-kinematics node: 16 passes of cyclic coordinate descent
// (or spline placement) per target, weighted averaging of the proposals per joint, the blend of a
// target whose set-up changed, and the rotation-only targets applied afterwards.

#include <algorithm>
#include <cmath>

#include "AnimInverseKinematics.h"
#include "AnimUtil.h"
#include "CubicHermiteSpline.h"
#include "DebugDraw.h"
#include "GLMHelpers.h"
#include "IKUtil.h"
#include "RotationConstraint.h"

namespace {

const glm::quat IDENTITY(1.0f, 0.0f, 0.0f, 0.0f);

// The exponential ease of a chain whose set-up changed: 0 at the full timer, towards 1 at 0.
float blendAlpha(float timer) {
    return 1.0f - std::pow(2.0f, -10.0f * (AnimInverseKinematics::CHAIN_BLEND_TIME - timer) /
                                     AnimInverseKinematics::CHAIN_BLEND_TIME);
}

// The pose product; rigid poses (unit scale, the usual case) skip the matrix round trip.
AnimPose compose(const AnimPose& a, const AnimPose& b) {
    if (a.scale() == glm::vec3(1.0f) && b.scale() == glm::vec3(1.0f)) {
        return AnimPose(glm::normalize(a.rot() * b.rot()), a.trans() + a.rot() * b.trans());
    }
    return a * b;
}

} // namespace

void AnimInverseKinematics::solve(const AnimContext& context, const std::vector<IKTarget>& targets, float dt,
                                  ChainList& chains) {
    const int jointCount = (int)_relativePoses.size();
    AnimPoseVec absolutePoses(jointCount);
    for (int i = 0; i < jointCount; ++i) {
        const int parent = _skeleton->getParentIndex(i);
        absolutePoses[i] = parent < 0 ? _relativePoses[i] : compose(absolutePoses[parent], _relativePoses[i]);
    }
    for (RotationSum& sum : _rotationSums) {
        sum.clearAll();
    }
    for (TranslationSum& sum : _translationSums) {
        sum.clearAll();
    }
    std::map<int, int> chainOfJoint;
    float maxError = 0.0f;

    for (int loop = 1; loop <= NUM_SOLVER_PASSES; ++loop) {
        const bool lastPass = loop == NUM_SOLVER_PASSES;
        const bool debug = context.getEnableDebugDrawIKChains() && lastPass;
        for (size_t j = 0; j < targets.size(); ++j) {
            switch (targets[j].getType()) {
            case IKTarget::Type::Spline:
                solveTargetWithSpline(context, targets[j], absolutePoses, debug, chains[j]);
                break;
            case IKTarget::Type::Inactive:
                break;
            default:
                solveTargetWithCCD(context, targets[j], absolutePoses, debug, chains[j]);
                break;
            }
        }

        if (lastPass) {
            for (size_t j = 0; j < _previousChains.size() && j < chains.size(); ++j) {
                const JointChainInfo& previous = _previousChains[j];
                chainOfJoint.emplace(previous.target.getIndex(), (int)j);
                if (previous.blendTimer <= 0.0f) {
                    continue;
                }
                const float alpha = blendAlpha(previous.blendTimer);
                JointChainInfo& chain = chains[j];
                if (chain.target.getType() == IKTarget::Type::Inactive) {
                    // A target that went away fades out with its last result.
                    chain.target.setType((int)previous.target.getType());
                    chain.target.setWeight((1.0f - alpha) * previous.target.getWeight());
                    chain.joints = previous.joints;
                } else {
                    const size_t count = std::min(chain.joints.size(), previous.joints.size());
                    for (size_t k = 0; k < count; ++k) {
                        chain.joints[k].rotation =
                            slerpShortestPath(previous.joints[k].rotation, chain.joints[k].rotation, alpha);
                        chain.joints[k].translation =
                            (1.0f - alpha) * previous.joints[k].translation + alpha * chain.joints[k].translation;
                    }
                }
            }
        }

        for (const JointChainInfo& chain : chains) {
            const IKTarget::Type type = chain.target.getType();
            const float weight = chain.target.getWeight();
            if (type == IKTarget::Type::RotationOnly || type == IKTarget::Type::Inactive || !(weight > 0.0f)) {
                continue;
            }
            for (const ChainJoint& joint : chain.joints) {
                if (joint.jointIndex >= 0 && joint.jointIndex < jointCount) {
                    _rotationSums[joint.jointIndex].add(joint.rotation, weight);
                    _translationSums[joint.jointIndex].add(joint.translation, weight);
                }
            }
        }

        // Joints at or below the hips are never moved by the averages.
        for (int k = _hipsIndex + 1; k < jointCount; ++k) {
            if (_rotationSums[k].count > 0) {
                _relativePoses[k].rot() = _rotationSums[k].average();
                _rotationSums[k].clearSum();
            }
            if (_translationSums[k].totalWeight > 0.0f) {
                _relativePoses[k].trans() = _translationSums[k].average();
                _translationSums[k].clearSum();
            }
        }
        for (int k = 0; k < jointCount; ++k) {
            const int parent = _skeleton->getParentIndex(k);
            if (parent >= 0) {
                absolutePoses[k] = compose(absolutePoses[parent], _relativePoses[k]);
            }
        }

        maxError = 0.0f;
        for (const IKTarget& target : targets) {
            const IKTarget::Type type = target.getType();
            if (type == IKTarget::Type::PositionAndRotation || type == IKTarget::Type::DistributedRotation ||
                type == IKTarget::Type::HipsRelativePositionAndRotation) {
                maxError = std::max(maxError,
                                    glm::distance(absolutePoses[target.getIndex()].trans(), target.getTranslation()));
            }
        }
    }
    _lastSolveMaxError = maxError;

    // Rotation-only targets, and the fading of those that went inactive.
    for (const IKTarget& target : targets) {
        const int joint = target.getIndex();
        if (joint < 0 || joint >= jointCount) {
            continue;
        }
        const int parent = _skeleton->getParentIndex(joint);
        const int position = chainOfJoint.emplace(joint, 0).first->second;
        const float timer = _previousChains[position].blendTimer;
        const float alpha = timer > 0.0f ? blendAlpha(timer) : 0.0f;
        if (parent == -1 || _rotationSums[joint].touched) {
            continue;
        }
        if (target.getType() == IKTarget::Type::RotationOnly) {
            glm::quat wanted = glm::inverse(absolutePoses[parent].rot()) * target.getRotation();
            if (RotationConstraint* constraint = getConstraint(joint)) {
                constraint->constrain(wanted);
            }
            glm::quat& rotation = _relativePoses[joint].rot();
            rotation = timer > 0.0f ? slerpShortestPath(rotation, wanted, alpha) : wanted;
            _rotationOnlyMemory[joint] = rotation;
            absolutePoses[joint].rot() = target.getRotation();
        } else if (target.getType() == IKTarget::Type::Inactive) {
            auto remembered = _rotationOnlyMemory.find(joint);
            if (remembered != _rotationOnlyMemory.end()) {
                if (timer > 0.0f) {
                    glm::quat& rotation = _relativePoses[joint].rot();
                    rotation = slerpShortestPath(rotation, remembered->second, 1.0f - alpha);
                } else {
                    _rotationOnlyMemory.erase(remembered);
                }
            }
        }
    }

    for (size_t j = 0; j < chains.size() && j < _previousChains.size(); ++j) {
        JointChainInfo& previous = _previousChains[j];
        previous.blendTimer -= dt;
        if (previous.blendTimer <= 0.0f) {
            previous.joints = chains[j].joints;
            previous.blendTimer = chains[j].blendTimer;
            previous.target = targets[j];
            const IKTarget::Type type = targets[j].getType();
            if (type == IKTarget::Type::RotationOnly || type == IKTarget::Type::Inactive) {
                for (ChainJoint& joint : previous.joints) {
                    const bool valid = joint.jointIndex >= 0 && joint.jointIndex < jointCount;
                    joint.rotation = valid ? _relativePoses[joint.jointIndex].rot() : IDENTITY;
                    joint.translation = valid ? _relativePoses[joint.jointIndex].trans() : glm::vec3(0.0f);
                }
            }
        }
    }
}

void AnimInverseKinematics::solveTargetWithCCD(const AnimContext& context, const IKTarget& target,
                                               const AnimPoseVec& absolutePoses, bool debug,
                                               JointChainInfo& chainOut) const {
    if (target.getType() == IKTarget::Type::RotationOnly) {
        return;
    }
    const int tip = target.getIndex();
    int pivot = _skeleton->getParentIndex(tip);
    if (pivot == -1 || pivot == _hipsIndex) {
        return;
    }
    int pivotsParent = _skeleton->getParentIndex(pivot);
    if (pivotsParent == -1) {
        return;
    }
    std::vector<ChainJoint>& joints = chainOut.joints;

    glm::vec3 tipPosition = absolutePoses[tip].trans();
    glm::quat tipRotation = absolutePoses[tip].rot();
    const glm::quat tipParentRotation = absolutePoses[pivot].rot();
    {
        glm::quat delta = target.getRotation() * glm::inverse(tipRotation);
        delta *= target.getFlexCoefficient(0);
        glm::quat tipRelative = glm::inverse(tipParentRotation) * delta * tipRotation;
        bool constrained = false;
        if (RotationConstraint* constraint = getConstraint(tip)) {
            constrained = constraint->constrain(tipRelative);
            if (constrained) {
                tipRotation = tipParentRotation * tipRelative;
            }
        }
        joints[0] = {tipRelative, _relativePoses[tip].trans(), tip, constrained};
    }

    size_t depth = 1;
    while (pivotsParent != -1 && depth < joints.size()) {
        glm::quat delta = IDENTITY;
        const glm::vec3 pivotPosition = absolutePoses[pivot].trans();
        glm::vec3 leverArm = tipPosition - pivotPosition;
        RotationConstraint* constraint = getConstraint(pivot);
        switch (target.getType()) {
        case IKTarget::Type::PositionAndRotation:
        case IKTarget::Type::HipsRelativePositionAndRotation: {
            glm::vec3 targetLine = target.getTranslation() - pivotPosition;
            if (_hipsTargetIndex < 0 && constraint && constraint->isLowerSpineJoint() && tip != _headIndex) {
                // Without a hips target the lower spine only bends; it does not twist.
                glm::vec3 axis = absolutePoses[pivot].trans() - absolutePoses[pivotsParent].trans();
                const float axisLength = glm::length(axis);
                if (axisLength > 1.0e-4f) {
                    axis /= axisLength;
                    leverArm -= glm::dot(leverArm, axis) * axis;
                    targetLine -= glm::dot(targetLine, axis) * axis;
                } else {
                    leverArm = glm::vec3(0.0f);
                    targetLine = glm::vec3(0.0f);
                }
            }
            const glm::vec3 turn = glm::cross(leverArm, targetLine);
            const float turnLength = glm::length(turn);
            if (turnLength > 1.0e-4f) {
                const float cosine = glm::dot(leverArm, targetLine) / (glm::length(leverArm) * glm::length(targetLine));
                const float angle = std::acos(std::min(1.0f, std::max(-1.0f, cosine)));
                if (angle > 1.0e-4f) {
                    delta = glm::angleAxis(target.getFlexCoefficient(depth) * angle, turn / turnLength);
                }
            }
            break;
        }
        case IKTarget::Type::DistributedRotation:
            delta = ik::nlerp(IDENTITY, target.getRotation() * glm::inverse(tipRotation), 0.45f);
            break;
        default:
            break;
        }
        const glm::quat parentRotation = absolutePoses[pivotsParent].rot();
        glm::quat newRelative =
            ik::normalizedOrIdentity(glm::inverse(parentRotation) * delta * absolutePoses[pivot].rot());
        bool constrained = false;
        if (constraint) {
            constrained = constraint->constrain(newRelative);
            if (constrained) {
                delta = parentRotation * newRelative * glm::inverse(absolutePoses[pivot].rot());
            }
        }
        joints[depth] = {newRelative, _relativePoses[pivot].trans(), pivot, constrained};
        tipPosition = pivotPosition + delta * leverArm;
        tipRotation = ik::normalizedOrIdentity(delta * tipRotation);
        ++depth;
        pivot = pivotsParent;
        pivotsParent = _skeleton->getParentIndex(pivot);
        if (pivot == _hipsIndex) {
            break;
        }
    }

    if (target.getPoleVectorEnabled() && _hipsIndex != -1) {
        const int mid = _skeleton->getParentIndex(tip);
        const int base = mid >= 0 ? _skeleton->getParentIndex(mid) : -1;
        if (mid >= 0 && base >= 0) {
            AnimPose accumulated = absolutePoses[_hipsIndex];
            AnimPose tipPose, midPose, basePose, baseParentPose = absolutePoses[_hipsIndex];
            int tipEntry = -1, baseEntry = -1;
            bool midFound = false;
            const int baseParent = _skeleton->getParentIndex(base);
            for (int e = (int)depth - 1; e >= 0; --e) {
                accumulated = accumulated * AnimPose(joints[e].rotation, joints[e].translation);
                const int joint = joints[e].jointIndex;
                if (joint == tip) {
                    tipPose = accumulated;
                    tipEntry = e;
                } else if (joint == mid) {
                    midPose = accumulated;
                    midFound = true;
                } else if (joint == base) {
                    basePose = accumulated;
                    baseEntry = e;
                } else if (joint == baseParent) {
                    baseParentPose = accumulated;
                }
            }
            if (tipEntry >= 0 && baseEntry >= 0 && midFound) {
                glm::quat poleRotation = IDENTITY;
                const glm::vec3 d = basePose.trans() - tipPose.trans();
                const float dLength = glm::length(d);
                glm::vec3 m = tipPose.trans() + d / 2.0f;
                glm::vec3 reference(0.0f);
                float midAngle = 0.0f;
                if (dLength > 1.0e-6f) {
                    const glm::vec3 poseReference = midPose.xformVector(target.getPoleReferenceVector());
                    const glm::vec3 toBase = basePose.trans() - midPose.trans();
                    const glm::vec3 toTip = tipPose.trans() - midPose.trans();
                    const float lengths = glm::length(toBase) * glm::length(toTip);
                    midAngle = lengths > 0.0f
                                   ? std::acos(std::min(1.0f, std::max(-1.0f, glm::dot(toBase, toTip) / lengths)))
                                   : 0.0f;
                    const glm::vec3 outward = midPose.trans() - m;
                    const float outwardLength = glm::length(outward);
                    const glm::vec3 bendDirection = outwardLength > 0.0f ? outward / outwardLength : glm::vec3(0.0f);
                    if (midAngle < 2.96706f) {
                        reference = bendDirection;
                    } else if (midAngle < 3.05433f) {
                        const float t = (midAngle - 3.05433f) / -0.08727002f;
                        reference = t * bendDirection + (1.0f - t) * poseReference;
                    } else {
                        reference = poseReference;
                    }
                    glm::vec3 axis = d / dLength;
                    const glm::vec3 ref = reference - glm::dot(reference, axis) * axis;
                    const glm::vec3 pole = target.getPoleVector() - glm::dot(target.getPoleVector(), axis) * axis;
                    const float refLength = glm::length(ref);
                    const float poleLength = glm::length(pole);
                    if (refLength > 1.0e-6f && poleLength > 1.0e-6f) {
                        const float strength = 1.0f - std::pow(2.0f, -10.0f * poleLength);
                        const float c = std::min(1.0f, std::max(0.0f, glm::dot(pole / poleLength, ref / refLength)));
                        const float angle = std::acos(c);
                        if (angle > 0.001745f) {
                            if (glm::dot(axis, glm::cross(ref, pole)) < 0.0f) {
                                axis = -axis;
                            }
                            poleRotation = glm::angleAxis(angle * strength, axis);
                        }
                    }
                }
                if (debug) {
                    const glm::mat4 world = context.getRigToWorldMatrix() * context.getGeometryToRigMatrix();
                    const glm::vec3 worldBase = transformPointProjective(world, basePose.trans());
                    const glm::vec3 worldTip = transformPointProjective(world, tipPose.trans());
                    const glm::vec3 worldMid = transformPointProjective(world, m);
                    DebugDraw::instance().drawRay(worldBase, worldTip, glm::vec4(1, 1, 0, 1));
                    const glm::vec4 referenceColor = midAngle < 2.96706f   ? glm::vec4(0, 1, 0, 1)
                                                     : midAngle < 3.05433f ? glm::vec4(1, 1, 0, 1)
                                                                           : glm::vec4(1, 0, 0, 1);
                    const float referenceLength = glm::length(reference);
                    if (referenceLength > 0.0f) {
                        DebugDraw::instance().drawRay(
                            worldMid, worldMid + transformDirection(world, reference / referenceLength) * 10.0f,
                            referenceColor);
                    }
                    DebugDraw::instance().drawRay(worldMid,
                                                  worldMid + transformDirection(world, target.getPoleVector()) * 100.0f,
                                                  glm::vec4(0, 0, 1, 1));
                }
                joints[baseEntry].rotation = glm::inverse(baseParentPose.rot()) * poleRotation * basePose.rot();
                joints[tipEntry].rotation = glm::inverse(midPose.rot()) * glm::inverse(poleRotation) * tipPose.rot();
            }
        }
    }
    if (debug) {
        debugDrawIKChain(chainOut, context);
    }
}

CubicHermiteSplineFunctorWithArcLength AnimInverseKinematics::computeSplineFromTipAndBase(const AnimPose& tipPose,
                                                                                          const AnimPose& basePose,
                                                                                          int targetIndex) const {
    const float baseGain = targetIndex == _headIndex ? 0.5f : 1.0f;
    return CubicHermiteSplineFunctorWithArcLength(tipPose, basePose, baseGain, 1.0f);
}

void AnimInverseKinematics::computeAndCacheSplineJointInfos(const AnimContext&, const IKTarget& target) {
    const int targetIndex = target.getIndex();
    const AnimPose tipPose = _skeleton->getAbsoluteDefaultPose(targetIndex);
    const AnimPose basePose = _skeleton->getAbsoluteDefaultPose(_hipsIndex);
    const CubicHermiteSplineFunctorWithArcLength spline = computeSplineFromTipAndBase(tipPose, basePose, targetIndex);
    const float total = spline.arcLength(1.0f);
    const glm::vec3 line = tipPose.trans() - basePose.trans();
    const float lineLength = glm::length(line);

    std::vector<SplineJointInfo> infos;
    const int stop = _skeleton->getParentIndex(_hipsIndex);
    for (int joint = targetIndex; joint != stop && joint != -1; joint = _skeleton->getParentIndex(joint)) {
        const AnimPose defaultPose = _skeleton->getAbsoluteDefaultPose(joint);
        // A target joint that sits on the hips gives no line to measure along: every joint takes
        // the curve's start.
        const float ratio =
            lineLength > 0.0f ? glm::dot(defaultPose.trans() - basePose.trans(), line / lineLength) / lineLength : 0.0f;
        const float t = spline.arcLengthInverse(ratio * total);
        const AnimPose curvePose(ik::curveFrame(spline, t, defaultPose.rot()), spline(t));
        infos.push_back({joint, ratio, curvePose.inverse() * defaultPose});
    }
    _splineJointInfoMap[targetIndex] = std::move(infos);
}

void AnimInverseKinematics::solveTargetWithSpline(const AnimContext& context, const IKTarget& target,
                                                  const AnimPoseVec& absolutePoses, bool debug,
                                                  JointChainInfo& chainOut) {
    if (_hipsIndex != -1) {
        const int targetIndex = target.getIndex();
        const AnimPose tipPose(target.getRotation(), target.getTranslation());
        const AnimPose basePose = absolutePoses[_hipsIndex];
        const CubicHermiteSplineFunctorWithArcLength spline =
            computeSplineFromTipAndBase(tipPose, basePose, targetIndex);
        const float total = spline.arcLength(1.0f);
        if (_splineJointInfoMap.find(targetIndex) == _splineJointInfoMap.end()) {
            computeAndCacheSplineJointInfos(context, target);
        }
        const std::vector<SplineJointInfo>& infos = _splineJointInfoMap[targetIndex];
        const int hipsParent = _skeleton->getParentIndex(_hipsIndex);
        AnimPose parentAbs = hipsParent >= 0 ? absolutePoses[hipsParent] : AnimPose::identity;
        for (int i = (int)infos.size() - 1; i >= 0; --i) {
            const SplineJointInfo& info = infos[i];
            const float t = spline.arcLengthInverse(info.ratio * total);
            const float s = targetIndex == _headIndex ? t * t : t;
            const glm::quat q = ik::nlerp(basePose.rot(), tipPose.rot(), s);
            const AnimPose desired = AnimPose(ik::curveFrame(spline, t, q), spline(t)) * info.offsetPose;
            AnimPose flexed;
            blendPoses(1, &absolutePoses[info.jointIndex], &desired, target.getFlexCoefficient(i), &flexed);
            AnimPose relative = parentAbs.inverse() * flexed;
            bool constrained = false;
            if (info.jointIndex != _hipsIndex) {
                const float length = glm::length(relative.trans());
                if (length > 1.0e-4f) {
                    const float defaultLength = glm::length(_skeleton->getRelativeDefaultPose(info.jointIndex).trans());
                    if (length > 1.15f * defaultLength) {
                        relative.trans() *= 1.15f * defaultLength / length;
                        constrained = true;
                    } else if (length < 0.85f * defaultLength) {
                        relative.trans() *= 0.85f * defaultLength / length;
                        constrained = true;
                    }
                } else {
                    relative.trans() = glm::vec3(0.0f);
                }
            }
            if (i < (int)chainOut.joints.size()) {
                chainOut.joints[i] = {relative.rot(), relative.trans(), info.jointIndex, constrained};
            }
            parentAbs = flexed;
        }
    }
    if (debug) {
        debugDrawIKChain(chainOut, context);
    }
}

void AnimInverseKinematics::debugDrawIKChain(const JointChainInfo& chain, const AnimContext& context) const {
    AnimPoseVec poses = _relativePoses;
    std::map<int, const ChainJoint*> inChain;
    for (const ChainJoint& joint : chain.joints) {
        if (joint.jointIndex >= 0 && joint.jointIndex < (int)poses.size()) {
            inChain[joint.jointIndex] = &joint;
            if (joint.jointIndex != _hipsIndex) {
                poses[joint.jointIndex].rot() = joint.rotation;
                poses[joint.jointIndex].trans() = joint.translation;
            }
        }
    }
    _skeleton->convertRelativePosesToAbsolute(poses);
    const glm::mat4 world = context.getRigToWorldMatrix() * context.getGeometryToRigMatrix();
    for (const auto& entry : inChain) {
        const int i = entry.first;
        const int parent = _skeleton->getParentIndex(i);
        auto parentEntry = inChain.find(parent);
        if (parentEntry == inChain.end()) {
            continue;
        }
        const glm::vec3 position = transformPointProjective(world, poses[i].trans());
        const glm::vec3 axes[3] = {Vectors::UNIT_X, Vectors::UNIT_Y, glm::vec3(0, 0, 1)};
        for (int a = 0; a < 3; ++a) {
            glm::vec4 color(0, 0, 0, 1);
            color[a] = 1.0f;
            const glm::vec3 direction = transformDirection(world, poses[i].rot() * axes[a]);
            DebugDraw::instance().drawRay(position, position + 2.0f * direction, color);
        }
        const glm::vec3 parentPosition = transformPointProjective(world, poses[parent].trans());
        const glm::vec4 linkColor =
            parentEntry->second->constrained ? glm::vec4(1, 0, 0, 1) : glm::vec4(0.2f, 0.2f, 0.2f, 1.0f);
        DebugDraw::instance().drawRay(position, parentPosition, linkColor);
    }
}
