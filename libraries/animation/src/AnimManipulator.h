#pragma once

// Overrides chosen joints' rotations and translations with values from animation variables,
// absolute (rig space) or relative to the parent, blended with the incoming pose by an alpha.

#include "AnimNode.h"

class AnimManipulator : public AnimNode {
public:
    struct JointVar {
        enum class Type { Absolute = 0, Relative, UnderPose, Default, NumTypes };
        JointVar(const QString& jointNameIn, Type rotationTypeIn, Type translationTypeIn, const QString& rotationVarIn,
                 const QString& translationVarIn)
            : jointName(jointNameIn), rotationType(rotationTypeIn), translationType(translationTypeIn),
              rotationVar(rotationVarIn), translationVar(translationVarIn) {}
        QString jointName;
        Type rotationType;
        Type translationType;
        QString rotationVar;
        QString translationVar;
        int jointIndex{-1};
        bool hasPerformedJointLookup{false};
    };

    AnimManipulator(const QString& id, float alpha) : AnimNode(AnimNode::Type::Manipulator, id), _alpha(alpha) {}

    const AnimPoseVec& evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                AnimVariantMap& triggersOut) override;
    const AnimPoseVec& overlay(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                               AnimVariantMap& triggersOut, const AnimPoseVec& underPoses) override;

    void addJointVar(const JointVar& jointVar) { _jointVars.push_back(jointVar); }
    const std::vector<JointVar>& getJointVars() const { return _jointVars; }
    void setAlphaVar(const QString& alphaVar) { _alphaVar = alphaVar; }
    float getAlpha() const { return _alpha; }

    // The type of a name, or NumTypes for a name that is none.
    static JointVar::Type stringToJointVarType(const QString& name);

protected:
    void setSkeletonInternal(AnimSkeleton::Pointer skeleton) override;
    const AnimPoseVec& getPosesInternal() const override { return _poses; }

private:
    AnimPose computeRelativePoseFromJointVar(const AnimVariantMap& animVars, const JointVar& jointVar,
                                             const AnimPose& defaultRelPose, const AnimPoseVec& underPoses) const;

    AnimPoseVec _poses;
    float _alpha;
    QString _alphaVar;
    std::vector<JointVar> _jointVars;
};
