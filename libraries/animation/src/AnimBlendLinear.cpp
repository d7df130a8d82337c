// Blends the two children around a scalar alpha counted in child indices; with two children it
// can lay the second on the first as an additive layer.

#include "AnimBlendLinear.h"

#include <algorithm>
#include <cmath>

#include "AnimUtil.h"

AnimBlendLinear::AnimBlendLinear(const QString& id, float alpha, AnimBlendType blendType)
    : AnimNode(AnimNode::Type::BlendLinear, id), _alpha(alpha), _blendType(blendType) {}

const AnimPoseVec& AnimBlendLinear::evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                             AnimVariantMap& triggersOut) {
    _alpha = animVars.lookup(_alphaVar, _alpha);
    const float parentAlpha = context.getDebugAlpha(_id);
    const size_t count = _children.size();

    if (count == 0) {
        std::fill(_poses.begin(), _poses.end(), AnimPose::identity);
    } else if (count == 1) {
        _poses = _children[0]->evaluate(animVars, context, dt, triggersOut);
        context.setDebugAlpha(_children[0]->getID(), parentAlpha, _children[0]->getType());
    } else if (count == 2 && _blendType != AnimBlendType::Normal) {
        // NaN falls to 0: the clamp keeps the weights inside the two children.
        const float alpha = _alpha > 0.0f ? std::min(_alpha, 1.0f) : 0.0f;
        evaluateAndBlendChildren(animVars, context, triggersOut, alpha, 0, 1, dt);
        context.setDebugAlpha(_children[0]->getID(), (1.0f - alpha) * parentAlpha, _children[0]->getType());
        context.setDebugAlpha(_children[1]->getID(), alpha * parentAlpha, _children[1]->getType());
    } else {
        const float clamped = _alpha > 0.0f ? std::min(_alpha, (float)(count - 1)) : 0.0f;
        const size_t prevIndex = (size_t)std::floor(clamped);
        const size_t nextIndex = (size_t)std::ceil(clamped);
        const float alpha = clamped - std::floor(clamped);
        evaluateAndBlendChildren(animVars, context, triggersOut, alpha, prevIndex, nextIndex, dt);
        if (prevIndex == nextIndex) {
            context.setDebugAlpha(_children[nextIndex]->getID(), parentAlpha, _children[nextIndex]->getType());
        } else {
            context.setDebugAlpha(_children[prevIndex]->getID(), (1.0f - alpha) * parentAlpha,
                                  _children[prevIndex]->getType());
            context.setDebugAlpha(_children[nextIndex]->getID(), alpha * parentAlpha, _children[nextIndex]->getType());
        }
    }
    processOutputJoints(triggersOut);
    return _poses;
}

void AnimBlendLinear::evaluateAndBlendChildren(const AnimVariantMap& animVars, const AnimContext& context,
                                               AnimVariantMap& triggersOut, float alpha, size_t prevIndex,
                                               size_t nextIndex, float dt) {
    if (prevIndex == nextIndex) {
        _poses = _children[prevIndex]->evaluate(animVars, context, dt, triggersOut);
        return;
    }
    _prevPoses = _children[prevIndex]->evaluate(animVars, context, dt, triggersOut);
    _nextPoses = _children[nextIndex]->evaluate(animVars, context, dt, triggersOut);
    if (_prevPoses.empty() || _prevPoses.size() != _nextPoses.size()) {
        return;
    }
    if (_blendType == AnimBlendType::AddAbsolute && !_skeleton) {
        return; // the layer's rotations can't be re-expressed without the skeleton
    }
    _poses.resize(_prevPoses.size());
    switch (_blendType) {
    case AnimBlendType::AddRelative:
        blendAdd(_poses.size(), _prevPoses.data(), _nextPoses.data(), alpha, _poses.data());
        break;
    case AnimBlendType::AddAbsolute: {
        // The layer's rotations are in the whole body's frame; turn them into each joint's frame.
        AnimPoseVec& absolute = _poses;
        absolute = _prevPoses;
        _skeleton->convertRelativePosesToAbsolute(absolute);
        for (size_t i = 0; i < _nextPoses.size(); ++i) {
            const glm::quat& q = absolute[i].rot();
            _nextPoses[i].rot() = glm::inverse(q) * _nextPoses[i].rot() * q;
        }
        blendAdd(_poses.size(), _prevPoses.data(), _nextPoses.data(), alpha, _poses.data());
        break;
    }
    default:
        blend(_poses.size(), _prevPoses.data(), _nextPoses.data(), alpha, _poses.data());
        break;
    }
}
