// Plays one child per state and switches state when a transition's variable is true,
// cross-fading over a number of 1/30 s frames with one of three interpolation types.

#include "AnimStateMachine.h"

#include <QtCore/QDebug>

namespace anim_state_machine {

float interpDuration(const AnimVariantMap& animVars, float duration, const QString& durationVar) {
    if (!durationVar.isEmpty() && animVars.hasKey(durationVar)) {
        duration = animVars.lookup(durationVar, duration);
    }
    // NaN falls to the floor too, so alphaVel stays finite.
    return duration > 0.001f ? duration : 0.001f;
}

int interpType(const AnimVariantMap& animVars, int type, const QString& typeVar) {
    if (!typeVar.isEmpty() && animVars.hasKey(typeVar)) {
        return animVars.lookup(typeVar, type);
    }
    return type;
}

void evaluateCrossFade(const CrossFade& fade, const QString& id, const AnimNode::Pointer& currentChild,
                       const QString& currentStateID, const AnimNode::Pointer& previousChild,
                       const QString& previousStateID, const AnimVariantMap& animVars, const AnimContext& context,
                       float dt, AnimVariantMap& triggersOut) {
    using InterpType = AnimStateMachine::InterpType;
    const float parentAlpha = context.getDebugAlpha(id);
    if (fade.duringInterp) {
        fade.alpha += fade.alphaVel * dt;
        if (fade.alpha < 1.0f) {
            const AnimPoseVec* prev = nullptr;
            const AnimPoseVec* next = nullptr;
            switch (fade.interpType) {
            case InterpType::SnapshotBoth:
                prev = &fade.prevPoses;
                next = &fade.nextPoses;
                break;
            case InterpType::SnapshotPrev:
                next = &currentChild->evaluate(animVars, context, dt, triggersOut);
                prev = &fade.prevPoses;
                break;
            case InterpType::EvaluateBoth:
                prev = &previousChild->evaluate(animVars, context, dt, triggersOut);
                next = &currentChild->evaluate(animVars, context, dt, triggersOut);
                break;
            default:
                break;
            }
            const float easedAlpha = easingFunc(fade.alpha, fade.easingType);
            if (prev && next && !fade.poses.empty() && prev->size() >= fade.poses.size() &&
                next->size() >= fade.poses.size()) {
                blend(fade.poses.size(), prev->data(), next->data(), easedAlpha, fade.poses.data());
            }
            context.setDebugAlpha(currentStateID, easedAlpha * parentAlpha, currentChild->getType());
        } else {
            fade.duringInterp = false;
            fade.prevPoses.clear();
            fade.nextPoses.clear();
        }
    }
    if (!fade.duringInterp) {
        context.setDebugAlpha(currentStateID, parentAlpha, currentChild->getType());
        fade.poses = currentChild->evaluate(animVars, context, dt, triggersOut);
    }
}

} // namespace anim_state_machine

void AnimStateMachine::setCurrentState(State::Pointer state) {
    _previousState = _currentState ? _currentState : state;
    _currentState = std::move(state);
}

const AnimPoseVec& AnimStateMachine::evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                              AnimVariantMap& triggersOut) {
    // A loaded machine always has a current state; one built by hand may not yet.
    if (!_currentState || _children.empty()) {
        return _poses;
    }
    State::Pointer desired = evaluateTransitions(animVars);
    if (desired != _currentState) {
        switchState(animVars, context, desired);
    }
    const AnimNode::Pointer currentChild = getChild(_currentState->getChildIndex());
    const AnimNode::Pointer previousChild = getChild(_previousState->getChildIndex());
    if (!currentChild || !previousChild) {
        return _poses;
    }

    anim_state_machine::CrossFade fade{_poses, _duringInterp, _interpType, _easingType,
                                       _alpha, _alphaVel,     _prevPoses,  _nextPoses};
    anim_state_machine::evaluateCrossFade(fade, _id, currentChild, _currentState->getID(), previousChild,
                                          _previousState->getID(), animVars, context, dt, triggersOut);
    processOutputJoints(triggersOut);

    if (_duringInterp) {
        context.addStateMachineInfo(_id, QStringLiteral("%1: %2 -> %3 (%4)")
                                             .arg(_id, _previousState->getID(), _currentState->getID())
                                             .arg(QString::number(_alpha, 'f', 2)));
        context.setDebugAlpha(QStringLiteral("(%1)").arg(_previousState->getID()), 1.0f - _alpha, AnimNode::Type::Clip);
    } else {
        context.addStateMachineInfo(_id, QStringLiteral("%1: %2").arg(_id, _currentState->getID()));
    }
    return _poses;
}

AnimStateMachine::State::Pointer AnimStateMachine::evaluateTransitions(const AnimVariantMap& animVars) const {
    for (const State::Transition& transition : _currentState->getTransitions()) {
        if (transition.var.isEmpty()) {
            continue;
        }
        if (animVars.lookup(transition.var, false)) {
            if (State::Pointer state = transition.state.lock()) {
                return state;
            }
        }
    }
    return _currentState;
}

void AnimStateMachine::switchState(const AnimVariantMap& animVars, const AnimContext& context,
                                   State::Pointer desiredState) {
    const AnimNode::Pointer currentChild = getChild(_currentState->getChildIndex());
    const AnimNode::Pointer nextChild = getChild(desiredState->getChildIndex());
    if (!currentChild || !nextChild) {
        return;
    }
    currentChild->setActive(false);
    nextChild->setActive(true);

    const bool wasInterp = _duringInterp;
    _duringInterp = true;
    _alpha = 0.0f;
    const float duration = anim_state_machine::interpDuration(animVars, desiredState->getInterpDuration(),
                                                              desiredState->getInterpDurationVar());
    _alphaVel = 30.0f / duration;
    _interpType = (InterpType)anim_state_machine::interpType(animVars, (int)desiredState->getInterpType(),
                                                             desiredState->getInterpTypeVar());
    _easingType = desiredState->getEasingType();

    switch (_interpType) {
    case InterpType::SnapshotBoth: {
        _prevPoses = _poses;
        nextChild->setCurrentFrame(desiredState->getInterpTarget());
        AnimVariantMap droppedTriggers;
        _nextPoses = nextChild->evaluate(animVars, context, 0.0f, droppedTriggers);
        break;
    }
    case InterpType::SnapshotPrev:
        _prevPoses = _poses;
        nextChild->setCurrentFrame(desiredState->getInterpTarget() - duration);
        break;
    case InterpType::EvaluateBoth:
        nextChild->setCurrentFrame(desiredState->getInterpTarget() - duration);
        if (wasInterp) {
            _prevPoses = _poses;
            _interpType = InterpType::SnapshotPrev;
        }
        break;
    default:
        break;
    }

    _previousState = _currentState ? _currentState : desiredState;
    _currentState = desiredState;
}
