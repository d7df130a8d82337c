#pragma once

// Lays the first child's poses over the second child's on the joints of a named bone set,
// scaled by an overall alpha.

#include "AnimNode.h"

class AnimOverlay : public AnimNode {
public:
    enum BoneSet {
        FullBodyBoneSet = 0,
        UpperBodyBoneSet,
        LowerBodyBoneSet,
        LeftArmBoneSet,
        RightArmBoneSet,
        AboveTheHeadBoneSet,
        BelowTheHeadBoneSet,
        HeadOnlyBoneSet,
        SpineOnlyBoneSet,
        EmptyBoneSet,
        LeftHandBoneSet,
        RightHandBoneSet,
        HipsOnlyBoneSet,
        BothFeetBoneSet,
        NumBoneSets
    };

    AnimOverlay(const QString& id, BoneSet boneSet, float alpha);

    const AnimPoseVec& evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                AnimVariantMap& triggersOut) override;

    void setBoneSetVar(const QString& boneSetVar) { _boneSetVar = boneSetVar; }
    void setAlphaVar(const QString& alphaVar) { _alphaVar = alphaVar; }
    int getBoneSet() const { return _boneSet; }
    float getAlpha() const { return _alpha; }
    // 1 where the first child's pose is laid over, 0 elsewhere; 0 beyond the vector.
    float getBoneSetWeight(int jointIndex) const;
    const std::vector<float>& getBoneSetWeights() const { return _boneSetWeights; }

    // The bone set of a name, or NumBoneSets for a name that is none.
    static BoneSet stringToBoneSet(const QString& name);

protected:
    void setSkeletonInternal(AnimSkeleton::Pointer skeleton) override;
    const AnimPoseVec& getPosesInternal() const override { return _poses; }

private:
    void buildBoneSet(int boneSet);
    void setDescendants(const QString& jointName, float weight);
    void setJoint(const QString& jointName, float weight);

    AnimPoseVec _poses;
    int _boneSet;
    float _alpha;
    std::vector<float> _boneSetWeights;
    QString _boneSetVar;
    QString _alphaVar;
};
