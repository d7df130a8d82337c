#pragma once

// The "Quat" global: stateless quaternion arithmetic for scripts (x, y, z, w; w the scalar part).

#include <QtCore/QObject>

#include <RegisteredMetaTypes.h>

#include "Scriptable.h"

class Quat : public QObject, protected Scriptable {
    Q_OBJECT
    Q_PROPERTY(glm::quat IDENTITY READ IDENTITY CONSTANT)

public:
    explicit Quat(QObject* parent = nullptr) : QObject(parent) {}

    glm::quat IDENTITY() const { return glm::quat(1.0f, 0.0f, 0.0f, 0.0f); }

public Q_SLOTS:
    glm::quat multiply(const glm::quat& q1, const glm::quat& q2) const;
    glm::quat normalize(const glm::quat& q) const;
    glm::quat conjugate(const glm::quat& q) const;
    glm::quat lookAt(const glm::vec3& eye, const glm::vec3& center, const glm::vec3& up) const;
    glm::quat lookAtSimple(const glm::vec3& eye, const glm::vec3& center) const;
    glm::quat rotationBetween(const glm::vec3& v1, const glm::vec3& v2) const;
    glm::quat fromVec3Degrees(const glm::vec3& vec3) const;
    glm::quat fromVec3Radians(const glm::vec3& vec3) const;
    glm::quat fromPitchYawRollDegrees(float pitch, float yaw, float roll) const;
    glm::quat fromPitchYawRollRadians(float pitch, float yaw, float roll) const;
    glm::quat inverse(const glm::quat& q) const;
    glm::vec3 getFront(const glm::quat& orientation) const;
    glm::vec3 getForward(const glm::quat& orientation) const;
    glm::vec3 getRight(const glm::quat& orientation) const;
    glm::vec3 getUp(const glm::quat& orientation) const;
    glm::vec3 safeEulerAngles(const glm::quat& orientation) const;
    glm::quat angleAxis(float angle, const glm::vec3& v) const;
    glm::vec3 axis(const glm::quat& orientation) const;
    float angle(const glm::quat& orientation) const;
    glm::quat mix(const glm::quat& q1, const glm::quat& q2, float alpha) const;
    glm::quat slerp(const glm::quat& q1, const glm::quat& q2, float alpha) const;
    glm::quat squad(const glm::quat& q1, const glm::quat& q2, const glm::quat& s1, const glm::quat& s2, float h) const;
    float dot(const glm::quat& q1, const glm::quat& q2) const;
    void print(const QString& label, const glm::quat& q, bool asDegrees) const;
    void print(const QString& label, const glm::quat& q) const;
    bool equal(const glm::quat& q1, const glm::quat& q2) const;
    glm::quat cancelOutRollAndPitch(const glm::quat& q) const;
    glm::quat cancelOutRoll(const glm::quat& q) const;
};
