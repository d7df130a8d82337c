#pragma once

// Blends the two children around a scalar alpha counted in child indices; with two children it
// can lay the second on the first as an additive layer.

#include "AnimBlendType.h"
#include "AnimNode.h"

class AnimBlendLinear : public AnimNode {
public:
    AnimBlendLinear(const QString& id, float alpha, AnimBlendType blendType);

    const AnimPoseVec& evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                AnimVariantMap& triggersOut) override;

    void setAlphaVar(const QString& alphaVar) { _alphaVar = alphaVar; }
    float getAlpha() const { return _alpha; }
    AnimBlendType getBlendType() const { return _blendType; }

protected:
    const AnimPoseVec& getPosesInternal() const override { return _poses; }

private:
    void evaluateAndBlendChildren(const AnimVariantMap& animVars, const AnimContext& context,
                                  AnimVariantMap& triggersOut, float alpha, size_t prevIndex, size_t nextIndex,
                                  float dt);

    AnimPoseVec _poses;
    AnimPoseVec _prevPoses;
    AnimPoseVec _nextPoses;
    float _alpha;
    AnimBlendType _blendType;
    QString _alphaVar;
};
