// Overrides chosen joints' rotations and translations with values from animation variables,
// absolute (rig space) or relative to the parent, blended with the incoming pose by an alpha.

#include "AnimManipulator.h"

#include <QtCore/QDebug>

#include "AnimUtil.h"
#include "AnimationLogging.h"
#include "GLMHelpers.h"

AnimManipulator::JointVar::Type AnimManipulator::stringToJointVarType(const QString& name) {
    static const char* const names[] = {"absolute", "relative", "underPose", "default"};
    for (int i = 0; i < (int)JointVar::Type::NumTypes; ++i) {
        if (name == QLatin1String(names[i])) {
            return (JointVar::Type)i;
        }
    }
    return JointVar::Type::NumTypes;
}

void AnimManipulator::setSkeletonInternal(AnimSkeleton::Pointer skeleton) {
    AnimNode::setSkeletonInternal(std::move(skeleton));
    for (JointVar& jointVar : _jointVars) {
        jointVar.jointIndex = -1;
        jointVar.hasPerformedJointLookup = false;
    }
    _poses.assign(_skeleton ? _skeleton->getNumJoints() : 0, AnimPose::identity);
}

const AnimPoseVec& AnimManipulator::evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                             AnimVariantMap& triggersOut) {
    // Without a skeleton there is no default pose to work on.
    static const AnimPoseVec none;
    return overlay(animVars, context, dt, triggersOut, _skeleton ? _skeleton->getRelativeDefaultPoses() : none);
}

const AnimPoseVec& AnimManipulator::overlay(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                            AnimVariantMap& triggersOut, const AnimPoseVec& underPoses) {
    _alpha = animVars.lookup(_alphaVar, _alpha);
    _poses = underPoses;
    if (underPoses.empty() || !_skeleton) {
        return _poses;
    }
    for (JointVar& jointVar : _jointVars) {
        if (!jointVar.hasPerformedJointLookup) {
            jointVar.jointIndex = _skeleton->nameToJointIndex(jointVar.jointName);
            if (jointVar.jointIndex < 0) {
                qCWarning(animation) << "AnimManipulator could not find jointName" << jointVar.jointName
                                     << "in skeleton";
            }
            jointVar.hasPerformedJointLookup = true;
        }
        if (jointVar.jointIndex < 0 || jointVar.jointIndex >= (int)underPoses.size()) {
            continue;
        }
        const AnimPose& defaultRelPose = underPoses[jointVar.jointIndex];
        const AnimPose relPose = computeRelativePoseFromJointVar(animVars, jointVar, defaultRelPose, underPoses);
        blend(1, &defaultRelPose, &relPose, _alpha, &_poses[jointVar.jointIndex]);
    }
    processOutputJoints(triggersOut);
    return _poses;
}

AnimPose AnimManipulator::computeRelativePoseFromJointVar(const AnimVariantMap& animVars, const JointVar& jointVar,
                                                          const AnimPose& defaultRelPose,
                                                          const AnimPoseVec& underPoses) const {
    using Type = JointVar::Type;
    const AnimPose defaultAbsPose = _skeleton->getAbsolutePose(jointVar.jointIndex, underPoses);
    const int parentIndex = _skeleton->getParentIndex(jointVar.jointIndex);
    const AnimPose parentAbsPose = parentIndex >= 0 ? _skeleton->getAbsolutePose(parentIndex, underPoses) : AnimPose();

    glm::vec3 translation;
    switch (jointVar.translationType) {
    case Type::Absolute: {
        const glm::vec3 absTrans = animVars.lookupRigToGeometry(jointVar.translationVar, defaultAbsPose.trans());
        translation = transformPointProjective(parentAbsPose.inverse().toMatrix(), absTrans);
        break;
    }
    case Type::Relative:
        translation = animVars.hasKey(jointVar.translationVar)
                          ? animVars.lookupRigToGeometryVector(jointVar.translationVar, defaultRelPose.trans())
                          : defaultRelPose.trans();
        break;
    case Type::UnderPose:
        translation = underPoses[jointVar.jointIndex].trans();
        break;
    default:
        translation = defaultRelPose.trans();
        break;
    }

    glm::quat rotation;
    switch (jointVar.rotationType) {
    case Type::Absolute: {
        const glm::quat absRot = animVars.lookupRigToGeometry(jointVar.rotationVar, defaultAbsPose.rot());
        rotation = glm::inverse(parentAbsPose.rot()) * absRot;
        break;
    }
    case Type::Relative:
        rotation = animVars.lookupRigToGeometry(jointVar.rotationVar, defaultRelPose.rot());
        break;
    case Type::UnderPose:
        rotation = underPoses[jointVar.jointIndex].rot();
        break;
    default:
        rotation = defaultRelPose.rot();
        break;
    }
    return AnimPose(glm::vec3(1.0f), rotation, translation);
}
