#pragma once

// The node types of an animation graph, by number.

enum class AnimNodeType {
    Clip = 0,
    BlendLinear,
    BlendLinearMove,
    Overlay,
    StateMachine,
    RandomSwitchStateMachine,
    Manipulator,
    InverseKinematics,
    DefaultPose,
    TwoBoneIK,
    SplineIK,
    PoleVectorConstraint,
    BlendDirectional,
    NumTypes
};
