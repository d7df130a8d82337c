#pragma once

// Stateless helpers of the animation graph and the rig: clip time, pose blending, rotation
// averaging, easing curves, the 14-DOP push-out, aiming and the facing derived from the head.

#include <QtCore/QString>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "AnimPose.h"

class AnimVariantMap;
namespace zbm {
struct JointShapeInfo;
}

enum class EasingType {
    Linear = 0,
    EaseInSine,
    EaseOutSine,
    EaseInOutSine,
    EaseInQuad,
    EaseOutQuad,
    EaseInOutQuad,
    EaseInCubic,
    EaseOutCubic,
    EaseInOutCubic,
    EaseInQuart,
    EaseOutQuart,
    EaseInOutQuart,
    EaseInQuint,
    EaseOutQuint,
    EaseInOutQuint,
    EaseInExpo,
    EaseOutExpo,
    EaseInOutExpo,
    EaseInCirc,
    EaseOutCirc,
    EaseInOutCirc,
    NumTypes
};

// Advances a clip's frame by timeScale * deltaTime * 30 frames, wrapping at most three times;
// raises id + "OnLoop" per wrap and id + "OnDone" on reaching the end of a clip that doesn't loop.
float advanceClipFrame(float startFrame, float endFrame, float timeScale, float currentFrame, float deltaTime,
                       bool loop, const QString& id, AnimVariantMap& triggersOut);
inline float accumulateTime(float startFrame, float endFrame, float timeScale, float currentFrame, float dt,
                            bool loopFlag, const QString& id, AnimVariantMap& triggersOut) {
    return advanceClipFrame(startFrame, endFrame, timeScale, currentFrame, dt, loopFlag, id, triggersOut);
}

// out = a weighted 1 - alpha plus b weighted alpha, rotations in a's hemisphere. out may be a or b.
void blendPoses(size_t count, const AnimPose* a, const AnimPose* b, float alpha, AnimPose* out);
void blend4Poses(size_t count, const AnimPose* a, const AnimPose* b, const AnimPose* c, const AnimPose* d,
                 const glm::vec4& weights, AnimPose* out);
// Lays the difference poses `add` onto `base`, scaled by alpha.
void blendAddPoses(size_t count, const AnimPose* base, const AnimPose* add, float alpha, AnimPose* out);
glm::quat blend4Rotations(const glm::quat& a, const glm::quat& b, const glm::quat& c, const glm::quat& d,
                          const glm::vec4& weights);
glm::quat averageRotations(size_t count, const glm::quat* rotations);

inline void blend(size_t count, const AnimPose* a, const AnimPose* b, float alpha, AnimPose* out) {
    blendPoses(count, a, b, alpha, out);
}
inline void blendAdd(size_t count, const AnimPose* base, const AnimPose* add, float alpha, AnimPose* out) {
    blendAddPoses(count, base, add, alpha, out);
}
inline void blend4(size_t count, const AnimPose* p0, const AnimPose* p1, const AnimPose* p2, const AnimPose* p3,
                   float w0, float w1, float w2, float w3, AnimPose* out) {
    blend4Poses(count, p0, p1, p2, p3, glm::vec4(w0, w1, w2, w3), out);
}

// The 22 easing curves over t in 0..1; any other type gives t.
float ease(float t, int type);
inline float easingFunc(float t, EasingType type) {
    return ease(t, (int)type);
}

// The push that moves a point inside a joint's 14-DOP out through its nearest face, in the frame
// of shapePose. False when the point is outside or the shape has no 14-DOP.
bool kDopPointDisplacement(const glm::vec3& point, const AnimPose& shapePose, const zbm::JointShapeInfo& shapeInfo,
                           glm::vec3& displacement);
// The 14 directions of the k-DOP, in the order the extents are measured.
const glm::vec3* kDopDirections();

// The pose turned so its +Y axis points at target, keeping its X axis as near as possible.
AnimPose aimPoseAt(const AnimPose& pose, const glm::vec3& target);
// A rotation whose +Z is the head's horizontal facing and whose +Y is up.
glm::quat facingFromHeadRotation(const glm::quat& headRotation, const glm::vec3& up);
