#pragma once

// The "Vec3" global: stateless vector arithmetic for scripts.

#include <QtCore/QObject>

#include <RegisteredMetaTypes.h>

#include "Scriptable.h"

class Vec3 : public QObject, protected Scriptable {
    Q_OBJECT
    Q_PROPERTY(glm::vec3 UNIT_X READ UNIT_X CONSTANT)
    Q_PROPERTY(glm::vec3 UNIT_Y READ UNIT_Y CONSTANT)
    Q_PROPERTY(glm::vec3 UNIT_Z READ UNIT_Z CONSTANT)
    Q_PROPERTY(glm::vec3 UNIT_NEG_X READ UNIT_NEG_X CONSTANT)
    Q_PROPERTY(glm::vec3 UNIT_NEG_Y READ UNIT_NEG_Y CONSTANT)
    Q_PROPERTY(glm::vec3 UNIT_NEG_Z READ UNIT_NEG_Z CONSTANT)
    Q_PROPERTY(glm::vec3 UNIT_XY READ UNIT_XY CONSTANT)
    Q_PROPERTY(glm::vec3 UNIT_XZ READ UNIT_XZ CONSTANT)
    Q_PROPERTY(glm::vec3 UNIT_YZ READ UNIT_YZ CONSTANT)
    Q_PROPERTY(glm::vec3 UNIT_XYZ READ UNIT_XYZ CONSTANT)
    Q_PROPERTY(glm::vec3 FLOAT_MAX READ FLOAT_MAX CONSTANT)
    Q_PROPERTY(glm::vec3 FLOAT_MIN READ FLOAT_MIN CONSTANT)
    Q_PROPERTY(glm::vec3 ZERO READ ZERO CONSTANT)
    Q_PROPERTY(glm::vec3 ONE READ ONE CONSTANT)
    Q_PROPERTY(glm::vec3 TWO READ TWO CONSTANT)
    Q_PROPERTY(glm::vec3 HALF READ HALF CONSTANT)
    Q_PROPERTY(glm::vec3 RIGHT READ RIGHT CONSTANT)
    Q_PROPERTY(glm::vec3 UP READ UP CONSTANT)
    Q_PROPERTY(glm::vec3 FRONT READ FRONT CONSTANT)

public:
    explicit Vec3(QObject* parent = nullptr) : QObject(parent) {}

    glm::vec3 UNIT_X() const;
    glm::vec3 UNIT_Y() const;
    glm::vec3 UNIT_Z() const;
    glm::vec3 UNIT_NEG_X() const;
    glm::vec3 UNIT_NEG_Y() const;
    glm::vec3 UNIT_NEG_Z() const;
    glm::vec3 UNIT_XY() const;
    glm::vec3 UNIT_XZ() const;
    glm::vec3 UNIT_YZ() const;
    glm::vec3 UNIT_XYZ() const;
    glm::vec3 FLOAT_MAX() const;
    glm::vec3 FLOAT_MIN() const;
    glm::vec3 ZERO() const;
    glm::vec3 ONE() const;
    glm::vec3 TWO() const;
    glm::vec3 HALF() const;
    glm::vec3 RIGHT() const;
    glm::vec3 UP() const;
    glm::vec3 FRONT() const;

public Q_SLOTS:
    glm::vec3 reflect(const glm::vec3& v1, const glm::vec3& v2) const;
    glm::vec3 cross(const glm::vec3& v1, const glm::vec3& v2) const;
    float dot(const glm::vec3& v1, const glm::vec3& v2) const;
    glm::vec3 multiply(const glm::vec3& v1, float f) const;
    glm::vec3 multiply(float f, const glm::vec3& v1) const;
    glm::vec3 multiplyVbyV(const glm::vec3& v1, const glm::vec3& v2) const;
    glm::vec3 multiplyQbyV(const glm::quat& q, const glm::vec3& v) const;
    glm::vec3 sum(const glm::vec3& v1, const glm::vec3& v2) const;
    glm::vec3 subtract(const glm::vec3& v1, const glm::vec3& v2) const;
    float length(const glm::vec3& v) const;
    float distance(const glm::vec3& v1, const glm::vec3& v2) const;
    float orientedAngle(const glm::vec3& v1, const glm::vec3& v2, const glm::vec3& v3) const;
    glm::vec3 normalize(const glm::vec3& v) const;
    glm::vec3 mix(const glm::vec3& v1, const glm::vec3& v2, float m) const;
    void print(const QString& label, const glm::vec3& v) const;
    bool equal(const glm::vec3& v1, const glm::vec3& v2) const;
    bool withinEpsilon(const glm::vec3& v1, const glm::vec3& v2, float epsilon) const;
    glm::vec3 toPolar(const glm::vec3& v) const;
    glm::vec3 fromPolar(const glm::vec3& polar) const;
    glm::vec3 fromPolar(float elevation, float azimuth) const;
    float getAngle(const glm::vec3& v1, const glm::vec3& v2) const;
};
