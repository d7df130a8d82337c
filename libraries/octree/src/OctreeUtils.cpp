// Level-of-detail helpers.
#include "OctreeUtils.h"

#include <cmath>

#include "OctreeConstants.h"

float accuracyAngleForDistance(float distance) {
    return std::atan(UNIT_CUBE_HALF_DIAGONAL / distance);
}

float accuracyAngle(float sizeScale, int levelAdjust) {
    return std::atan(UNIT_CUBE_HALF_DIAGONAL / (sizeScale / std::ldexp(1.0f, levelAdjust)));
}

float distanceForAccuracyAngle(float angle) {
    return UNIT_CUBE_HALF_DIAGONAL / std::tan(angle);
}

float sizeScaleRatio(float sizeScale, int levelAdjust) {
    return 4.0f / (sizeScale / std::ldexp(1.0f, levelAdjust));
}
