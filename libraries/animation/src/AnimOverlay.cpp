// Lays the first child's poses over the second child's on the joints of a named bone set,
// scaled by an overall alpha.

#include "AnimOverlay.h"

#include <deque>

#include "AnimUtil.h"

AnimOverlay::AnimOverlay(const QString& id, BoneSet boneSet, float alpha)
    : AnimNode(AnimNode::Type::Overlay, id), _boneSet(boneSet), _alpha(alpha) {}

AnimOverlay::BoneSet AnimOverlay::stringToBoneSet(const QString& name) {
    static const char* const names[NumBoneSets] = {"fullBody",     "upperBody",    "lowerBody", "leftArm",   "rightArm",
                                                   "aboveTheHead", "belowTheHead", "headOnly",  "spineOnly", "empty",
                                                   "leftHand",     "rightHand",    "hipsOnly",  "bothFeet"};
    for (int i = 0; i < NumBoneSets; ++i) {
        if (name == QLatin1String(names[i])) {
            return (BoneSet)i;
        }
    }
    return NumBoneSets;
}

void AnimOverlay::setSkeletonInternal(AnimSkeleton::Pointer skeleton) {
    AnimNode::setSkeletonInternal(std::move(skeleton));
    buildBoneSet(_boneSet);
}

float AnimOverlay::getBoneSetWeight(int jointIndex) const {
    return jointIndex >= 0 && jointIndex < (int)_boneSetWeights.size() ? _boneSetWeights[jointIndex] : 0.0f;
}

void AnimOverlay::setDescendants(const QString& jointName, float weight) {
    // A joint the skeleton lacks has no descendants: the set gains or loses nothing.
    const int root = _skeleton->nameToJointIndex(jointName);
    if (root < 0) {
        return;
    }
    const int count = _skeleton->getNumJoints();
    std::deque<int> queue{root};
    while (!queue.empty()) {
        const int parent = queue.front();
        queue.pop_front();
        for (int i = 0; i < count; ++i) {
            if (_skeleton->getParentIndex(i) == parent) {
                _boneSetWeights[i] = weight;
                queue.push_back(i);
            }
        }
    }
}

void AnimOverlay::setJoint(const QString& jointName, float weight) {
    const int index = _skeleton->nameToJointIndex(jointName);
    if (index >= 0) {
        _boneSetWeights[index] = weight;
    }
}

void AnimOverlay::buildBoneSet(int boneSet) {
    if (!_skeleton) {
        return;
    }
    const bool startFull = boneSet == FullBodyBoneSet || boneSet == LowerBodyBoneSet || boneSet == BelowTheHeadBoneSet;
    _boneSetWeights.assign(_skeleton->getNumJoints(), startFull ? 1.0f : 0.0f);
    switch (boneSet) {
    case UpperBodyBoneSet:
        setDescendants(QStringLiteral("Spine"), 1.0f);
        break;
    case LowerBodyBoneSet:
        setDescendants(QStringLiteral("Spine"), 0.0f);
        setJoint(QStringLiteral("Hips"), 0.0f);
        break;
    case LeftArmBoneSet:
        setDescendants(QStringLiteral("LeftShoulder"), 1.0f);
        break;
    case RightArmBoneSet:
        setDescendants(QStringLiteral("RightShoulder"), 1.0f);
        break;
    case AboveTheHeadBoneSet:
        setDescendants(QStringLiteral("Head"), 1.0f);
        break;
    case BelowTheHeadBoneSet:
        setDescendants(QStringLiteral("Head"), 0.0f);
        break;
    case HeadOnlyBoneSet:
        setJoint(QStringLiteral("Head"), 1.0f);
        break;
    case SpineOnlyBoneSet:
        setJoint(QStringLiteral("Spine"), 1.0f);
        break;
    case LeftHandBoneSet:
        setDescendants(QStringLiteral("LeftHand"), 1.0f);
        break;
    case RightHandBoneSet:
        setDescendants(QStringLiteral("RightHand"), 1.0f);
        break;
    case HipsOnlyBoneSet:
        setJoint(QStringLiteral("Hips"), 1.0f);
        break;
    case BothFeetBoneSet:
        setDescendants(QStringLiteral("RightFoot"), 1.0f);
        setDescendants(QStringLiteral("LeftFoot"), 1.0f);
        break;
    default:
        break;
    }
}

const AnimPoseVec& AnimOverlay::evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                         AnimVariantMap& triggersOut) {
    if (!_boneSetVar.isEmpty()) {
        const int boneSet = animVars.lookup(_boneSetVar, _boneSet);
        if (boneSet != _boneSet) {
            _boneSet = boneSet;
            buildBoneSet(boneSet);
        }
    }
    _alpha = animVars.lookup(_alphaVar, _alpha);

    if (_children.size() >= 2) {
        const AnimPoseVec& under = _children[1]->evaluate(animVars, context, dt, triggersOut);
        if (_alpha != 0.0f) {
            const AnimPoseVec& over = _children[0]->overlay(animVars, context, dt, triggersOut, under);
            if (!under.empty() && over.size() == under.size()) {
                _poses.resize(under.size());
                for (size_t i = 0; i < under.size(); ++i) {
                    const float weight = getBoneSetWeight((int)i) * _alpha;
                    blend(1, &under[i], &over[i], weight, &_poses[i]);
                }
            }
        } else {
            _poses = under;
        }
    }
    processOutputJoints(triggersOut);
    return _poses;
}
