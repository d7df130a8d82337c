// Leaf that outputs the bound skeleton's rest pose.

#include "AnimDefaultPose.h"

const AnimPoseVec& AnimDefaultPose::evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                             AnimVariantMap& triggersOut) {
    if (_skeleton) {
        _poses = _skeleton->getRelativeDefaultPoses();
    } else {
        _poses.clear();
    }
    processOutputJoints(triggersOut);
    return _poses;
}
