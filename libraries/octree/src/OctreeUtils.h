#pragma once

// Level-of-detail helpers shared by the renderer and the level-of-detail manager; single
// precision, angles in radians.

float accuracyAngleForDistance(float distance);
float accuracyAngle(float sizeScale, int levelAdjust);
float distanceForAccuracyAngle(float angle);
float sizeScaleRatio(float sizeScale, int levelAdjust);
