// Joint limits of the multi-target inverse-kinematics node, chosen by joint name for humanoid
// arms, legs, spine, neck, head and feet; the mid-range pose; and their debug drawing.

#include <cmath>

#include "AnimInverseKinematics.h"
#include "AnimUtil.h"
#include "DebugDraw.h"
#include "ElbowConstraint.h"
#include "GLMHelpers.h"
#include "SwingTwistConstraint.h"

namespace {

std::unique_ptr<RotationConstraint> makeHinge(const glm::quat& rest, const glm::vec3& hingeAxis, float minAngle,
                                              float maxAngle) {
    auto elbow = std::make_unique<ElbowConstraint>();
    elbow->setRestRotation(rest);
    const glm::vec3 minSwing = (glm::inverse(rest) * glm::angleAxis(minAngle, hingeAxis)) * Vectors::UNIT_Y;
    const glm::vec3 maxSwing = (glm::inverse(rest) * glm::angleAxis(maxAngle, hingeAxis)) * Vectors::UNIT_Y;
    const glm::vec3 axis = rest * hingeAxis;
    elbow->setAxis(axis);
    glm::vec3 projected = Vectors::UNIT_Y - glm::dot(Vectors::UNIT_Y, axis) * axis;
    // A rest rotation that lays the hinge along the bone leaves no Y to measure from: X stands in.
    if (glm::length(projected) < 1.0e-6f) {
        projected = Vectors::UNIT_X - glm::dot(Vectors::UNIT_X, axis) * axis;
    }
    projected = glm::normalize(projected);
    auto signedAngle = [&](const glm::vec3& swing) {
        const float angle = std::acos(std::min(1.0f, std::max(-1.0f, glm::dot(projected, swing))));
        return glm::dot(axis, glm::cross(projected, swing)) < 0.0f ? -angle : angle;
    };
    elbow->setAngleRange(signedAngle(minSwing), signedAngle(maxSwing));
    return elbow;
}

} // namespace

void AnimInverseKinematics::setEllipticalSwingCone(SwingTwistConstraint* constraint, float a, float b) {
    std::vector<float> minDots;
    float theta = 0.0f;
    for (int k = 0; k < 16; ++k) {
        const float phi = std::atan((b / a) * std::tan(theta));
        const float swing = (b - a) / 2.0f * std::cos(2.0f * phi) + (a + b) / 2.0f;
        minDots.push_back(std::cos(swing));
        theta += 0.3926991f;
    }
    constraint->setSwingMinDots(minDots);
}

void AnimInverseKinematics::initConstraints() {
    _defaultRelativePoses = _skeleton->getRelativeDefaultPoses();
    clearConstraints();
    for (int i = 0; i < _skeleton->getNumJoints(); ++i) {
        QString name = _skeleton->getJointName(i);
        float mirror = 1.0f;
        if (name.startsWith(QLatin1String("Left"))) {
            name = name.mid(4);
            mirror = -1.0f;
        } else if (name.startsWith(QLatin1String("Right"))) {
            name = name.mid(5);
        }
        const glm::quat rest = _defaultRelativePoses[i].rot();
        std::unique_ptr<RotationConstraint> limit;
        auto swingTwist = [&](float twist) {
            auto constraint = std::make_unique<SwingTwistConstraint>();
            constraint->setRestRotation(rest);
            constraint->setTwistRange(-twist, twist);
            return constraint;
        };
        if (name == QLatin1String("Arm")) {
            auto c = swingTwist(5.0f * PI / 8.0f);
            c->setSwingMinDots({std::cos(5.0f * PI / 8.0f)});
            limit = std::move(c);
        } else if (name == QLatin1String("UpLeg")) {
            auto c = swingTwist(PI / 2.0f);
            static const float ys[8] = {1.0f, 0.5f, 0.25f, -1.5f, -3.0f, -1.5f, 0.25f, 0.5f};
            std::vector<float> minDots;
            for (int k = 0; k < 8; ++k) {
                const float theta = (float)k * PI / 4.0f;
                const glm::vec3 direction(mirror * std::cos(theta), ys[k], std::sin(theta));
                minDots.push_back(glm::dot(glm::normalize(direction), Vectors::UNIT_Y));
            }
            c->setSwingMinDots(minDots);
            limit = std::move(c);
        } else if (name == QLatin1String("Hand")) {
            // Hands are free.
        } else if (name.startsWith(QLatin1String("Shoulder"))) {
            auto c = swingTwist(PI / 10.0f);
            c->setSwingMinDots({std::cos(PI / 12.0f)});
            limit = std::move(c);
        } else if (name.startsWith(QLatin1String("Spine"))) {
            auto c = swingTwist(PI / 20.0f);
            setEllipticalSwingCone(c.get(), PI / 15.0f, PI / 10.0f);
            c->setLowerSpineJoint(name == QLatin1String("Spine1") || name == QLatin1String("Spine"));
            limit = std::move(c);
        } else if (name == QLatin1String("Neck")) {
            auto c = swingTwist(PI / 8.0f);
            setEllipticalSwingCone(c.get(), PI / 12.0f, PI / 10.0f);
            limit = std::move(c);
        } else if (name == QLatin1String("Head")) {
            auto c = swingTwist(PI / 6.0f);
            setEllipticalSwingCone(c.get(), PI / 4.0f, PI / 3.0f);
            limit = std::move(c);
        } else if (name == QLatin1String("ForeArm")) {
            limit = makeHinge(rest, -mirror * Vectors::UNIT_Z, 0.0f, 2.8797934f);
        } else if (name == QLatin1String("Leg")) {
            limit = makeHinge(rest, -Vectors::UNIT_X, 0.0f, 2.7488936f);
        } else if (name == QLatin1String("Foot")) {
            auto c = swingTwist(PI / 4.0f);
            const glm::quat toRest = glm::inverse(rest);
            c->setSwingFromDirections({toRest * Vectors::UNIT_Y, toRest * Vectors::UNIT_X, toRest * glm::vec3(1, 1, 1),
                                       toRest * glm::vec3(1, 1, -1)});
            limit = std::move(c);
        }
        if (limit) {
            _constraints[i] = std::move(limit);
        }
    }
}

void AnimInverseKinematics::clearConstraints() {
    _constraints.clear();
}

void AnimInverseKinematics::initMidRangePoses() {
    _midRangePoses = _skeleton->getRelativeDefaultPoses();
    for (const auto& entry : _constraints) {
        _midRangePoses[entry.first].rot() = entry.second->midRangeRotation();
    }
    for (const char* arm : {"LeftArm", "RightArm"}) {
        const int index = _skeleton->nameToJointIndex(QLatin1String(arm));
        if (index >= 0) {
            _midRangePoses[index].rot() = _midRangePoses[index].rot() * glm::angleAxis(PI / 3.0f, Vectors::UNIT_X);
        }
    }
}

void AnimInverseKinematics::debugDrawConstraints(const AnimContext& context) const {
    if (!_skeleton || _relativePoses.size() != (size_t)_skeleton->getNumJoints()) {
        return;
    }
    AnimPoseVec poses = _relativePoses;
    _skeleton->convertRelativePosesToAbsolute(poses);
    const glm::mat4 world = context.getRigToWorldMatrix() * context.getGeometryToRigMatrix();
    DebugDraw& draw = DebugDraw::instance();
    const glm::vec4 red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1), grey(0.2f, 0.2f, 0.2f, 1.0f);
    const glm::vec4 magenta(1, 0, 1, 1), cyan(0, 1, 1, 1), purple(0.5f, 0.0f, 1.0f, 1.0f);
    auto direction = [&](const glm::vec3& v) { return transformDirection(world, v); };
    for (int i = 0; i < (int)poses.size(); ++i) {
        const glm::vec3 p = transformPointProjective(world, poses[i].trans());
        draw.drawRay(p, p + 5.0f * direction(poses[i].rot() * Vectors::UNIT_X), red);
        draw.drawRay(p, p + 5.0f * direction(poses[i].rot() * Vectors::UNIT_Y), green);
        draw.drawRay(p, p + 5.0f * direction(poses[i].rot() * Vectors::UNIT_Z), blue);
        glm::quat parentRotation(1.0f, 0.0f, 0.0f, 0.0f);
        const int parent = _skeleton->getParentIndex(i);
        if (parent >= 0) {
            draw.drawRay(p, transformPointProjective(world, poses[parent].trans()), grey);
            parentRotation = poses[parent].rot();
        }
        const RotationConstraint* limit = getConstraint(i);
        if (!limit) {
            continue;
        }
        const glm::quat rest = limit->getRestRotation();
        if (auto elbow = dynamic_cast<const ElbowConstraint*>(limit)) {
            draw.drawRay(p, p + 4.0f * direction(parentRotation * rest * elbow->getAxis()), magenta);
            const glm::quat from = glm::angleAxis(elbow->getMinAngle(), elbow->getAxis());
            const glm::quat to = glm::angleAxis(elbow->getMaxAngle(), elbow->getAxis());
            for (int s = 0; s <= 10; ++s) {
                const glm::quat r = glm::normalize(glm::lerp(from, glm::dot(from, to) < 0.0f ? -to : to, s * 0.1f));
                draw.drawRay(p, p + 4.0f * direction(parentRotation * r * rest * Vectors::UNIT_Y), cyan);
            }
        } else if (auto swingTwist = dynamic_cast<const SwingTwistConstraint*>(limit)) {
            draw.drawRay(p, p + 4.0f * direction(parentRotation * rest * Vectors::UNIT_Y), magenta);
            const glm::vec3 t = rest * Vectors::UNIT_Y;
            const glm::quat from = glm::angleAxis(swingTwist->getMinTwist(), t);
            const glm::quat to = glm::angleAxis(swingTwist->getMaxTwist(), t);
            for (int s = 0; s <= 10; ++s) {
                const glm::quat r = glm::normalize(glm::lerp(from, glm::dot(from, to) < 0.0f ? -to : to, s * 0.1f));
                draw.drawRay(p, p + 4.0f * direction(parentRotation * r * rest * Vectors::UNIT_X), cyan);
            }
            const std::vector<float>& entries = swingTwist->getSwingLimit().getEntries();
            const int n = (int)entries.size();
            if (n < 2) {
                continue;
            }
            const float step = 2.0f * PI / (float)(n - 1);
            auto conePoint = [&](int j, float theta) {
                const float phi = std::acos(std::min(1.0f, std::max(-1.0f, entries[j])));
                return direction(
                    parentRotation * rest *
                    glm::vec3(std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)));
            };
            for (int j = 0; j <= n - 2; ++j) {
                const float theta = (float)j * step - PI / 2.0f;
                const glm::vec3 c = conePoint(j, theta);
                const glm::vec3 previous = conePoint(j == 0 ? n - 2 : j - 1, theta - step);
                draw.drawRay(p, p + 4.0f * c, purple);
                draw.drawRay(p + 4.0f * previous, p + 4.0f * c, purple);
            }
        }
    }
}
