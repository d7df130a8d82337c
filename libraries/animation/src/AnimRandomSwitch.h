#pragma once

// A state machine that also picks its next state at random, weighted by priority: when
// activated, when its trigger variable is true and when its own timer runs out. The state
// switched to last is never drawn again at the next choice.

#include <functional>

#include "AnimStateMachine.h"

class AnimRandomSwitch : public AnimNode {
public:
    using InterpType = AnimStateMachine::InterpType;
    // min + a draw in [0, 1) times (max - min); C rand() through randFloatInRange by default.
    using RandomGenerator = std::function<float(float min, float max)>;

    class RandomSwitchState {
    public:
        using Pointer = std::shared_ptr<RandomSwitchState>;
        struct Transition {
            QString var;
            std::weak_ptr<RandomSwitchState> state;
        };

        RandomSwitchState(const QString& id, int childIndex, float interpTarget, float interpDuration,
                          InterpType interpType, EasingType easingType, float priority, bool resume)
            : _id(id), _childIndex(childIndex), _interpTarget(interpTarget), _interpDuration(interpDuration),
              _interpType(interpType), _easingType(easingType), _priority(priority), _resume(resume) {}

        void setInterpTargetVar(const QString& var) { _interpTargetVar = var; }
        void setInterpDurationVar(const QString& var) { _interpDurationVar = var; }
        void setInterpTypeVar(const QString& var) { _interpTypeVar = var; }
        void addTransition(const QString& var, const Pointer& state) { _transitions.push_back({var, state}); }

        const QString& getID() const { return _id; }
        int getChildIndex() const { return _childIndex; }
        float getInterpTarget() const { return _interpTarget; }
        float getInterpDuration() const { return _interpDuration; }
        InterpType getInterpType() const { return _interpType; }
        EasingType getEasingType() const { return _easingType; }
        float getPriority() const { return _priority; }
        bool getResume() const { return _resume; }
        const QString& getInterpTargetVar() const { return _interpTargetVar; }
        const QString& getInterpDurationVar() const { return _interpDurationVar; }
        const QString& getInterpTypeVar() const { return _interpTypeVar; }
        const std::vector<Transition>& getTransitions() const { return _transitions; }

    private:
        QString _id;
        int _childIndex;
        float _interpTarget;
        float _interpDuration;
        InterpType _interpType;
        EasingType _easingType;
        float _priority;
        bool _resume;
        QString _interpTargetVar;
        QString _interpDurationVar;
        QString _interpTypeVar;
        std::vector<Transition> _transitions;
    };

    explicit AnimRandomSwitch(const QString& id);

    const AnimPoseVec& evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                AnimVariantMap& triggersOut) override;

    void addState(RandomSwitchState::Pointer state) { _states.push_back(std::move(state)); }
    void setCurrentState(RandomSwitchState::Pointer state);
    QString getCurrentStateID() const { return _currentState ? _currentState->getID() : QString(); }
    const std::vector<RandomSwitchState::Pointer>& getStates() const { return _states; }

    void setTriggerRandomSwitchVar(const QString& var) { _triggerRandomSwitchVar = var; }
    void setTransitionVar(const QString& var) { _transitionVar = var; }
    void setTriggerTimeMin(float seconds) { _triggerTimeMin = seconds; }
    void setTriggerTimeMax(float seconds) { _triggerTimeMax = seconds; }
    void setRandomSwitchTimeMin(float seconds) { _randomSwitchTimeMin = seconds; }
    void setRandomSwitchTimeMax(float seconds) { _randomSwitchTimeMax = seconds; }
    void setRandomGenerator(RandomGenerator generator) { _random = std::move(generator); }

    const QString& getLastPlayedState() const { return _lastPlayedState; }
    float getTriggerTimer() const { return _triggerTimer; }
    float getRandomSwitchTimer() const { return _randomSwitchTimer; }
    bool isDuringInterp() const { return _duringInterp; }

protected:
    void setActiveInternal(bool active) override { _triggerNewRandomState = active; }
    const AnimPoseVec& getPosesInternal() const override { return _poses; }

private:
    RandomSwitchState::Pointer evaluateTransitions(const AnimVariantMap& animVars) const;
    RandomSwitchState::Pointer chooseRandomState() const;
    void switchRandomState(const AnimVariantMap& animVars, const AnimContext& context,
                           RandomSwitchState::Pointer desiredState, bool shouldInterp);
    void resetTimers();

    AnimPoseVec _poses;
    bool _triggerNewRandomState{false};
    bool _duringInterp{false};
    InterpType _interpType{InterpType::SnapshotPrev};
    EasingType _easingType{EasingType::Linear};
    float _alphaVel{0.0f};
    float _alpha{0.0f};
    AnimPoseVec _prevPoses;
    AnimPoseVec _nextPoses;
    RandomSwitchState::Pointer _currentState;
    RandomSwitchState::Pointer _previousState;
    std::vector<RandomSwitchState::Pointer> _states;
    QString _triggerRandomSwitchVar;
    QString _transitionVar;
    float _triggerTimeMin{10.0f};
    float _triggerTimeMax{20.0f};
    float _triggerTimer{0.0f};
    float _randomSwitchTimeMin{10.0f};
    float _randomSwitchTimeMax{20.0f};
    float _randomSwitchTimer{0.0f};
    QString _lastPlayedState;
    RandomGenerator _random;
};
