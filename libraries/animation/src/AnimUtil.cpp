// Stateless helpers of the animation graph and the rig: clip time, pose blending, rotation
// averaging, easing curves, the 14-DOP push-out, aiming and the facing derived from the head.

#include "AnimUtil.h"

#include <algorithm>
#include <cmath>

#include "AnimVariantMap.h"
#include "GLMHelpers.h"
#include "ZBM.h"

namespace {
const glm::quat IDENTITY(1.0f, 0.0f, 0.0f, 0.0f);
constexpr float MIN_STEP = 1.0e-4f;
constexpr float FRAMES_PER_SECOND = 30.0f;
constexpr int MAX_LOOPS_PER_STEP = 3;
constexpr float PI_F = 3.1415927f;
constexpr float HALF_PI_F = 1.5707964f;
constexpr int KDOP_COUNT = 14;

glm::quat normalizedOrIdentity(const glm::quat& q) {
    const float length = glm::length(q);
    return length > 0.0f ? q / length : IDENTITY;
}
} // namespace

float advanceClipFrame(float startFrame, float endFrame, float timeScale, float currentFrame, float deltaTime,
                       bool loop, const QString& id, AnimVariantMap& triggersOut) {
    const float start = std::min(startFrame, endFrame);
    if (std::fabs(start - endFrame) <= 1.0f) {
        return endFrame;
    }
    float frame = currentFrame;
    if (timeScale > MIN_STEP && deltaTime > MIN_STEP) {
        float remaining = timeScale * deltaTime * FRAMES_PER_SECOND;
        for (int pass = 0; pass < MAX_LOOPS_PER_STEP && remaining > MIN_STEP; ++pass) {
            const float tillEnd = endFrame - frame + (loop ? 1.0f : 0.0f);
            if (tillEnd > remaining) {
                return frame + remaining;
            }
            if (loop) {
                triggersOut.setTrigger(id + QStringLiteral("OnLoop"));
                frame = start;
                remaining -= tillEnd;
            } else {
                triggersOut.setTrigger(id + QStringLiteral("OnDone"));
                frame = endFrame;
                remaining = 0.0f;
            }
        }
    }
    return frame;
}

void blendPoses(size_t count, const AnimPose* a, const AnimPose* b, float alpha, AnimPose* out) {
    for (size_t i = 0; i < count; ++i) {
        const AnimPose& pa = a[i];
        const AnimPose& pb = b[i];
        glm::quat rb = pb.rot();
        if (glm::dot(pa.rot(), rb) < 0.0f) {
            rb = -rb;
        }
        const glm::vec3 scale = (1.0f - alpha) * pa.scale() + alpha * pb.scale();
        const glm::vec3 trans = (1.0f - alpha) * pa.trans() + alpha * pb.trans();
        const glm::quat rot = normalizedOrIdentity((1.0f - alpha) * pa.rot() + alpha * rb);
        out[i] = AnimPose(scale, rot, trans);
    }
}

glm::quat blend4Rotations(const glm::quat& a, const glm::quat& b, const glm::quat& c, const glm::quat& d,
                          const glm::vec4& weights) {
    const glm::quat sb = glm::dot(a, b) < 0.0f ? -b : b;
    const glm::quat sc = glm::dot(a, c) < 0.0f ? -c : c;
    const glm::quat sd = glm::dot(a, d) < 0.0f ? -d : d;
    return normalizedOrIdentity(weights.x * a + weights.y * sb + weights.z * sc + weights.w * sd);
}

void blend4Poses(size_t count, const AnimPose* a, const AnimPose* b, const AnimPose* c, const AnimPose* d,
                 const glm::vec4& weights, AnimPose* out) {
    for (size_t i = 0; i < count; ++i) {
        const glm::vec3 scale =
            weights.x * a[i].scale() + weights.y * b[i].scale() + weights.z * c[i].scale() + weights.w * d[i].scale();
        const glm::vec3 trans =
            weights.x * a[i].trans() + weights.y * b[i].trans() + weights.z * c[i].trans() + weights.w * d[i].trans();
        const glm::quat rot = blend4Rotations(a[i].rot(), b[i].rot(), c[i].rot(), d[i].rot(), weights);
        out[i] = AnimPose(scale, rot, trans);
    }
}

void blendAddPoses(size_t count, const AnimPose* base, const AnimPose* add, float alpha, AnimPose* out) {
    const float s = 1.0f - alpha;
    for (size_t i = 0; i < count; ++i) {
        const AnimPose& pb = base[i];
        const AnimPose& pa = add[i];
        glm::quat delta = pa.rot();
        if (delta.w < 0.0f) {
            delta = -delta;
        }
        const glm::quat scaledDelta(alpha * delta.w + s, alpha * delta.x, alpha * delta.y, alpha * delta.z);
        const glm::vec3 scale = (alpha * pa.scale() + glm::vec3(s)) * pb.scale();
        const glm::quat rot = normalizedOrIdentity(pb.rot() * scaledDelta);
        const glm::vec3 trans = pb.trans() + alpha * pa.trans();
        out[i] = AnimPose(scale, rot, trans);
    }
}

glm::quat averageRotations(size_t count, const glm::quat* rotations) {
    if (count == 0) {
        return IDENTITY;
    }
    glm::quat sum(0.0f, 0.0f, 0.0f, 0.0f);
    const glm::quat& first = rotations[0];
    for (size_t i = 0; i < count; ++i) {
        sum += glm::dot(first, rotations[i]) < 0.0f ? -rotations[i] : rotations[i];
    }
    return normalizedOrIdentity(sum);
}

float ease(float t, int type) {
    switch ((EasingType)type) {
    case EasingType::Linear:
        return t;
    case EasingType::EaseInSine:
        return std::sin((t - 1.0f) * HALF_PI_F) + 1.0f;
    case EasingType::EaseOutSine:
        return std::sin(t * HALF_PI_F);
    case EasingType::EaseInOutSine:
        return 0.5f * (1.0f - std::cos(t * PI_F));
    case EasingType::EaseInQuad:
        return t * t;
    case EasingType::EaseOutQuad:
        return t * (2.0f - t);
    case EasingType::EaseInOutQuad:
        return t < 0.5f ? 2.0f * t * t : 4.0f * t - 2.0f * t * t - 1.0f;
    case EasingType::EaseInCubic:
        return t * t * t;
    case EasingType::EaseOutCubic: {
        const float u = t - 1.0f;
        return u * u * u + 1.0f;
    }
    case EasingType::EaseInOutCubic: {
        const float u = t - 1.0f;
        return t < 0.5f ? 4.0f * t * t * t : 4.0f * u * u * u + 1.0f;
    }
    case EasingType::EaseInQuart:
        return t * t * t * t;
    case EasingType::EaseOutQuart: {
        const float u = t - 1.0f;
        return 1.0f - u * u * u * u;
    }
    case EasingType::EaseInOutQuart: {
        const float u = t - 1.0f;
        return t < 0.5f ? 8.0f * t * t * t * t : 1.0f - 8.0f * u * u * u * u;
    }
    case EasingType::EaseInQuint:
        return t * t * t * t * t;
    case EasingType::EaseOutQuint: {
        const float u = t - 1.0f;
        return u * u * u * u * u + 1.0f;
    }
    case EasingType::EaseInOutQuint: {
        const float u = t - 1.0f;
        return t < 0.5f ? 16.0f * t * t * t * t * t : 16.0f * u * u * u * u * u + 1.0f;
    }
    case EasingType::EaseInExpo:
        return t == 0.0f ? 0.0f : std::pow(2.0f, 10.0f * (t - 1.0f));
    case EasingType::EaseOutExpo:
        return t == 1.0f ? 1.0f : 1.0f - std::pow(2.0f, -10.0f * t);
    case EasingType::EaseInOutExpo:
        if (t == 0.0f || t == 1.0f) {
            return t;
        }
        return t < 0.5f ? 0.5f * std::pow(2.0f, 20.0f * t - 10.0f) : 1.0f - 0.5f * std::pow(2.0f, 10.0f - 20.0f * t);
    case EasingType::EaseInCirc:
        return 1.0f - std::sqrt(1.0f - t * t);
    case EasingType::EaseOutCirc:
        return std::sqrt((2.0f - t) * t);
    case EasingType::EaseInOutCirc:
        return t < 0.5f ? 0.5f * (1.0f - std::sqrt(1.0f - 4.0f * t * t))
                        : 0.5f * (std::sqrt(-(2.0f * t - 3.0f) * (2.0f * t - 1.0f)) + 1.0f);
    default:
        return t;
    }
}

const glm::vec3* kDopDirections() {
    static const float k = 0.57735026f;
    static const glm::vec3 directions[KDOP_COUNT] = {
        {1, 0, 0},    {-1, 0, 0}, {0, 1, 0},   {0, -1, 0}, {0, 0, 1},   {0, 0, -1},  {k, k, k},
        {-k, -k, -k}, {k, -k, k}, {-k, k, -k}, {k, k, -k}, {-k, -k, k}, {k, -k, -k}, {-k, k, k},
    };
    return directions;
}

bool kDopPointDisplacement(const glm::vec3& point, const AnimPose& shapePose, const zbm::JointShapeInfo& shapeInfo,
                           glm::vec3& displacement) {
    if ((int)shapeInfo.kdopDistances.size() != KDOP_COUNT) {
        return false;
    }
    const glm::vec3 local = shapePose.inverse().xformPoint(point);
    const glm::vec3 p = local - shapeInfo.averagePoint;
    const float length = glm::length(p);
    if (length > 0.0f) {
        const glm::vec3* directions = kDopDirections();
        int slabs = 0;
        bool found = false;
        float shortest = 0.0f;
        for (int i = 0; i < KDOP_COUNT; ++i) {
            const float d = glm::dot(p, directions[i]);
            const float extent = shapeInfo.kdopDistances[i];
            if (d > 0.0f && d < extent) {
                ++slabs;
                const float push = extent / d * length - length;
                if (!found || push < shortest) {
                    shortest = push;
                    found = true;
                }
            }
        }
        if (slabs == KDOP_COUNT / 2 && found) {
            displacement = shapePose.xformVectorFast(p / length * shortest);
            return true;
        }
        return false;
    }
    // At the centre every face is as near; the first shape point gives the way out, when there is one.
    if (shapeInfo.kdopPoints.empty()) {
        return false;
    }
    displacement = shapePose.xformVectorFast(shapeInfo.kdopPoints[0]);
    return true;
}

AnimPose aimPoseAt(const AnimPose& pose, const glm::vec3& target) {
    glm::vec3 u, v, w;
    generateBasisVectors(target - pose.trans(), pose.rot() * glm::vec3(1.0f, 0.0f, 0.0f), u, v, w);
    const glm::mat3 basis(v, u, glm::normalize(glm::cross(v, u)));
    return AnimPose(glm::vec3(1.0f), glm::normalize(glm::quat_cast(basis)), pose.trans());
}

glm::quat facingFromHeadRotation(const glm::quat& headRotation, const glm::vec3& up) {
    const glm::vec3 unitUp = glm::normalize(up);
    const glm::vec3 x = headRotation * glm::vec3(1.0f, 0.0f, 0.0f);
    const glm::vec3 y = headRotation * glm::vec3(0.0f, 1.0f, 0.0f);
    const glm::vec3 z = headRotation * glm::vec3(0.0f, 0.0f, 1.0f);
    const float nod = glm::dot(z, unitUp);
    const float tilt = glm::dot(x, unitUp);
    const float cos30 = 0.8660254f;
    const float cos45 = 0.70710678f;
    glm::vec3 forward = z;
    if (std::fabs(tilt) < cos30) {
        if (nod < -cos45) {
            forward = y;
        } else if (nod > cos45) {
            forward = -y;
        }
    }
    // The chosen axis loses its own component along up, so the facing is horizontal whichever it is.
    forward = glm::normalize(forward - glm::dot(forward, unitUp) * unitUp);
    glm::vec3 u, v, w;
    generateBasisVectors(forward, unitUp, u, v, w);
    return extractRotationFromScaledMatrix(glm::mat4(glm::mat3(w, v, u)));
}
