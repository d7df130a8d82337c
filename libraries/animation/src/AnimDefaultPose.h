#pragma once

// Leaf that outputs the bound skeleton's rest pose.

#include "AnimNode.h"

class AnimDefaultPose : public AnimNode {
public:
    explicit AnimDefaultPose(const QString& id) : AnimNode(AnimNode::Type::DefaultPose, id) {}

    const AnimPoseVec& evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                AnimVariantMap& triggersOut) override;

protected:
    const AnimPoseVec& getPosesInternal() const override { return _poses; }

private:
    AnimPoseVec _poses;
};
