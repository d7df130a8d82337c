// A state machine that also picks its next state at random, weighted by priority: when
// activated, when its trigger variable is true and when its own timer runs out. The state
// switched to last is never drawn again at the next choice.

#include "AnimRandomSwitch.h"

#include "SharedUtil.h"

AnimRandomSwitch::AnimRandomSwitch(const QString& id)
    : AnimNode(AnimNode::Type::RandomSwitchStateMachine, id), _random(&randFloatInRange) {}

void AnimRandomSwitch::setCurrentState(RandomSwitchState::Pointer state) {
    _previousState = _currentState ? _currentState : state;
    _currentState = std::move(state);
}

void AnimRandomSwitch::resetTimers() {
    _triggerTimer = _random(_triggerTimeMin, _triggerTimeMax);
    _randomSwitchTimer = _random(_randomSwitchTimeMin, _randomSwitchTimeMax);
}

const AnimPoseVec& AnimRandomSwitch::evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                              AnimVariantMap& triggersOut) {
    if (!_currentState || _children.empty()) {
        return _poses;
    }
    if (_triggerNewRandomState || animVars.lookup(_triggerRandomSwitchVar, false)) {
        RandomSwitchState::Pointer desired = chooseRandomState();
        if (_triggerNewRandomState) {
            switchRandomState(animVars, context, desired, false);
            _triggerNewRandomState = false;
        } else if (!(_currentState->getPriority() > 0.0f)) {
            // reached through a transition: only activation may leave it at random
        } else if (desired == _currentState) {
            _duringInterp = false;
        } else {
            switchRandomState(animVars, context, desired, true);
        }
        resetTimers();
    } else {
        RandomSwitchState::Pointer desired = evaluateTransitions(animVars);
        if (desired != _currentState) {
            switchRandomState(animVars, context, desired, true);
            resetTimers();
        }
    }

    _triggerTimer -= dt;
    if (_triggerTimer < 0.0f && _triggerTimeMin > 0.0f && _triggerTimeMax > 0.0f) {
        _triggerTimer = _random(_triggerTimeMin, _triggerTimeMax);
        triggersOut.setTrigger(_transitionVar);
    }
    _randomSwitchTimer -= dt;
    if (_randomSwitchTimer < 0.0f && _randomSwitchTimeMin > 0.0f && _randomSwitchTimeMax > 0.0f) {
        _randomSwitchTimer = _random(_randomSwitchTimeMin, _randomSwitchTimeMax);
        _triggerTimer = _random(_triggerTimeMin, _triggerTimeMax);
        triggersOut.setTrigger(_triggerRandomSwitchVar);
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

AnimRandomSwitch::RandomSwitchState::Pointer AnimRandomSwitch::chooseRandomState() const {
    float sum = 0.0f;
    for (const auto& state : _states) {
        if (state->getPriority() > 0.0f && state->getID() != _lastPlayedState) {
            sum += state->getPriority();
        }
    }
    const float r = _random(0.0f, 1.0f);
    float lower = 0.0f;
    for (const auto& state : _states) {
        if (!(state->getPriority() > 0.0f) || state->getID() == _lastPlayedState) {
            continue;
        }
        const float upper = lower + state->getPriority() / sum;
        if (r > lower && r < upper) {
            return state;
        }
        lower = upper;
    }
    return _currentState;
}

AnimRandomSwitch::RandomSwitchState::Pointer
AnimRandomSwitch::evaluateTransitions(const AnimVariantMap& animVars) const {
    for (const RandomSwitchState::Transition& transition : _currentState->getTransitions()) {
        if (!transition.var.isEmpty() && animVars.lookup(transition.var, false)) {
            if (RandomSwitchState::Pointer state = transition.state.lock()) {
                return state;
            }
        }
    }
    return _currentState;
}

void AnimRandomSwitch::switchRandomState(const AnimVariantMap& animVars, const AnimContext& context,
                                         RandomSwitchState::Pointer desiredState, bool shouldInterp) {
    const AnimNode::Pointer currentChild = getChild(_currentState->getChildIndex());
    const AnimNode::Pointer nextChild = getChild(desiredState->getChildIndex());
    if (!currentChild || !nextChild) {
        return;
    }
    currentChild->setActive(false);
    nextChild->setActive(true);
    _lastPlayedState = nextChild->getID();

    if (shouldInterp) {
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
            if (!desiredState->getResume()) {
                nextChild->setCurrentFrame(desiredState->getInterpTarget());
            }
            AnimVariantMap droppedTriggers;
            _nextPoses = nextChild->evaluate(animVars, context, 0.0f, droppedTriggers);
            break;
        }
        case InterpType::SnapshotPrev:
            _prevPoses = _poses;
            if (!desiredState->getResume()) {
                nextChild->setCurrentFrame(desiredState->getInterpTarget() - duration);
            }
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
    } else if (!desiredState->getResume()) {
        nextChild->setCurrentFrame(desiredState->getInterpTarget());
    }

    _previousState = _currentState ? _currentState : desiredState;
    _currentState = desiredState;
}
