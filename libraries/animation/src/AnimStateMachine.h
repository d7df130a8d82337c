#pragma once

// Plays one child per state and switches state when a transition's variable is true,
// cross-fading over a number of 1/30 s frames with one of three interpolation types.

#include "AnimNode.h"
#include "AnimUtil.h"

class AnimStateMachine : public AnimNode {
public:
    enum class InterpType { SnapshotBoth = 0, SnapshotPrev, EvaluateBoth, NumTypes };

    class State {
    public:
        using Pointer = std::shared_ptr<State>;
        struct Transition {
            QString var;
            std::weak_ptr<State> state;
        };

        State(const QString& id, int childIndex, float interpTarget, float interpDuration, InterpType interpType,
              EasingType easingType)
            : _id(id), _childIndex(childIndex), _interpTarget(interpTarget), _interpDuration(interpDuration),
              _interpType(interpType), _easingType(easingType) {}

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
        QString _interpTargetVar;
        QString _interpDurationVar;
        QString _interpTypeVar;
        std::vector<Transition> _transitions;
    };

    explicit AnimStateMachine(const QString& id) : AnimNode(AnimNode::Type::StateMachine, id) {}

    const AnimPoseVec& evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                AnimVariantMap& triggersOut) override;

    void addState(State::Pointer state) { _states.push_back(std::move(state)); }
    void setCurrentState(State::Pointer state);
    QString getCurrentStateID() const { return _currentState ? _currentState->getID() : QString(); }
    const std::vector<State::Pointer>& getStates() const { return _states; }
    bool isDuringInterp() const { return _duringInterp; }
    float getInterpAlpha() const { return _alpha; }
    InterpType getCurrentInterpType() const { return _interpType; }

protected:
    const AnimPoseVec& getPosesInternal() const override { return _poses; }

private:
    State::Pointer evaluateTransitions(const AnimVariantMap& animVars) const;
    void switchState(const AnimVariantMap& animVars, const AnimContext& context, State::Pointer desiredState);

    AnimPoseVec _poses;
    bool _duringInterp{false};
    InterpType _interpType{InterpType::SnapshotPrev};
    EasingType _easingType{EasingType::Linear};
    float _alphaVel{0.0f};
    float _alpha{0.0f};
    AnimPoseVec _prevPoses;
    AnimPoseVec _nextPoses;
    State::Pointer _currentState;
    State::Pointer _previousState;
    std::vector<State::Pointer> _states;
};

// The cross-fade shared by the state machine and the random switch: both run the same steps on
// their own fields.
namespace anim_state_machine {

// How long a cross-fade into a state lasts, in frames, at least 0.001.
float interpDuration(const AnimVariantMap& animVars, float duration, const QString& durationVar);
int interpType(const AnimVariantMap& animVars, int type, const QString& typeVar);

struct CrossFade {
    AnimPoseVec& poses;
    bool& duringInterp;
    AnimStateMachine::InterpType& interpType;
    EasingType easingType;
    float& alpha;
    float alphaVel;
    AnimPoseVec& prevPoses;
    AnimPoseVec& nextPoses;
};

// One evaluation's progress and output, once the current state is settled.
void evaluateCrossFade(const CrossFade& fade, const QString& id, const AnimNode::Pointer& currentChild,
                       const QString& currentStateID, const AnimNode::Pointer& previousChild,
                       const QString& previousStateID, const AnimVariantMap& animVars, const AnimContext& context,
                       float dt, AnimVariantMap& triggersOut);

} // namespace anim_state_machine
