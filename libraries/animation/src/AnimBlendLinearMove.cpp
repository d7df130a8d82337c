// Blends clips of one gait at increasing speeds: the alpha follows the avatar's speed and every
// clip keeps one shared phase of its cycle, advanced in proportion to the desired speed.

#include "AnimBlendLinearMove.h"

#include <algorithm>
#include <cmath>

#include "AnimClip.h"
#include "AnimUtil.h"

namespace {
float clipLength(const AnimNode::Pointer& node) {
    auto clip = std::dynamic_pointer_cast<AnimClip>(node);
    return clip ? clip->getEndFrame() - clip->getStartFrame() + 1.0f : 0.0f;
}
} // namespace

AnimBlendLinearMove::AnimBlendLinearMove(const QString& id, float alpha, float desiredSpeed,
                                         const std::vector<float>& characteristicSpeeds)
    : AnimNode(AnimNode::Type::BlendLinearMove, id), _alpha(alpha), _desiredSpeed(desiredSpeed),
      _characteristicSpeeds(characteristicSpeeds) {}

const QString& AnimBlendLinearMove::getSpeedVar() const {
    static const QString lateral = QStringLiteral("moveLateralSpeed");
    static const QString backward = QStringLiteral("moveBackwardSpeed");
    static const QString forward = QStringLiteral("moveForwardSpeed");
    if (_alphaVar.contains(QLatin1String("Lateral"))) {
        return lateral;
    }
    return _alphaVar.contains(QLatin1String("Backward")) ? backward : forward;
}

const AnimPoseVec& AnimBlendLinearMove::evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                                 AnimVariantMap& triggersOut) {
    _desiredSpeed = animVars.lookup(_desiredSpeedVar, _desiredSpeed);
    const float speed = animVars.lookup(getSpeedVar(), 0.0f);

    const std::vector<float>& s = _characteristicSpeeds;
    const size_t m = s.size();
    if (m == 0 || !(speed > s[0])) {
        _alpha = 0.0f;
    } else if (speed > s[m - 1]) {
        _alpha = (float)(m - 1);
    } else {
        for (size_t i = 0; i + 1 < m; ++i) {
            if (s[i] < speed && speed <= s[i + 1]) {
                _alpha = (float)i + (speed - s[i]) / (s[i + 1] - s[i]);
                break;
            }
        }
    }

    const float parentAlpha = context.getDebugAlpha(_id);
    const size_t count = _children.size();
    if (count == 0) {
        std::fill(_poses.begin(), _poses.end(), AnimPose::identity);
    } else if (count == 1) {
        float prevDeltaTime = 0.0f, nextDeltaTime = 0.0f;
        setFrameAndPhase(dt, 0.0f, 0, 0, prevDeltaTime, nextDeltaTime, triggersOut);
        _poses = _children[0]->evaluate(animVars, context, prevDeltaTime, triggersOut);
        context.setDebugAlpha(_children[0]->getID(), parentAlpha, _children[0]->getType());
    } else {
        const float clamped = _alpha > 0.0f ? std::min(_alpha, (float)(count - 1)) : 0.0f;
        const size_t prevIndex = (size_t)std::floor(clamped);
        const size_t nextIndex = (size_t)std::ceil(clamped);
        const float alpha = clamped - std::floor(clamped);
        float prevDeltaTime = 0.0f, nextDeltaTime = 0.0f;
        setFrameAndPhase(dt, alpha, prevIndex, nextIndex, prevDeltaTime, nextDeltaTime, triggersOut);
        evaluateAndBlendChildren(animVars, context, triggersOut, alpha, prevIndex, nextIndex, prevDeltaTime,
                                 nextDeltaTime);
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

void AnimBlendLinearMove::evaluateAndBlendChildren(const AnimVariantMap& animVars, const AnimContext& context,
                                                   AnimVariantMap& triggersOut, float alpha, size_t prevIndex,
                                                   size_t nextIndex, float prevDeltaTime, float nextDeltaTime) {
    if (prevIndex == nextIndex) {
        _poses = _children[prevIndex]->evaluate(animVars, context, prevDeltaTime, triggersOut);
        return;
    }
    _prevPoses = _children[prevIndex]->evaluate(animVars, context, prevDeltaTime, triggersOut);
    _nextPoses = _children[nextIndex]->evaluate(animVars, context, nextDeltaTime, triggersOut);
    if (!_prevPoses.empty() && _prevPoses.size() == _nextPoses.size()) {
        _poses.resize(_prevPoses.size());
        blend(_poses.size(), _prevPoses.data(), _nextPoses.data(), alpha, _poses.data());
    }
}

void AnimBlendLinearMove::setFrameAndPhase(float dt, float alpha, size_t prevIndex, size_t nextIndex,
                                           float& prevDeltaTime, float& nextDeltaTime, AnimVariantMap& triggersOut) {
    const float prevLength = clipLength(_children[prevIndex]);
    const float nextLength = clipLength(_children[nextIndex]);

    // Both clips stand at the shared phase of their own cycle, counted from their start frames.
    _children[prevIndex]->setCurrentFrame(prevLength * _phase);
    _children[nextIndex]->setCurrentFrame(nextLength * _phase);

    const float prevSpeed = prevIndex < _characteristicSpeeds.size() ? _characteristicSpeeds[prevIndex] : 0.0f;
    const float nextSpeed = nextIndex < _characteristicSpeeds.size() ? _characteristicSpeeds[nextIndex] : 0.0f;
    const float cycleSpeed = (1.0f - alpha) * prevSpeed * prevLength + alpha * nextSpeed * nextLength;
    float deltaPhase = cycleSpeed > 0.0f ? _desiredSpeed * 30.0f / cycleSpeed * dt : 0.0f;
    if (!std::isfinite(deltaPhase)) {
        deltaPhase = 0.0f;
    }
    _phase += deltaPhase;
    if (!(_phase >= 0.0f)) {
        _phase = 0.0f;
    } else if (_phase >= 1.0f) {
        triggersOut.setTrigger(_id + QStringLiteral("OnLoop"));
        _phase = _phase - std::floor(_phase);
    }
    prevDeltaTime = prevLength / 30.0f * deltaPhase;
    nextDeltaTime = nextLength / 30.0f * deltaPhase;
}

void AnimBlendLinearMove::setCurrentFrameInternal(float frame) {
    const float length = _children.empty() ? 0.0f : clipLength(_children[0]);
    if (length != 0.0f && std::isfinite(frame)) {
        const float cycles = frame / length;
        _phase = cycles - std::trunc(cycles);
    }
}
