#pragma once

// The "Mat4" global: stateless 4x4 matrix arithmetic for scripts (column-major).

#include <QtCore/QObject>
#include <QtCore/QVector>

#include <RegisteredMetaTypes.h>

#include "Scriptable.h"

class Mat4 : public QObject, protected Scriptable {
    Q_OBJECT
public:
    explicit Mat4(QObject* parent = nullptr) : QObject(parent) {}

public Q_SLOTS:
    glm::mat4 multiply(const glm::mat4& m1, const glm::mat4& m2) const;
    glm::mat4 createFromRotAndTrans(const glm::quat& rot, const glm::vec3& trans) const;
    glm::mat4 createFromScaleRotAndTrans(const glm::vec3& scale, const glm::quat& rot, const glm::vec3& trans) const;
    glm::mat4 createFromColumns(const glm::vec4& col0, const glm::vec4& col1, const glm::vec4& col2,
                                const glm::vec4& col3) const;
    glm::mat4 createFromArray(const QVector<float>& floats) const;
    glm::vec3 extractTranslation(const glm::mat4& m) const;
    glm::quat extractRotation(const glm::mat4& m) const;
    glm::vec3 extractScale(const glm::mat4& m) const;
    glm::vec3 transformPoint(const glm::mat4& m, const glm::vec3& point) const;
    glm::vec3 transformVector(const glm::mat4& m, const glm::vec3& vector) const;
    glm::mat4 inverse(const glm::mat4& m) const;
    glm::vec3 getFront(const glm::mat4& m) const;
    glm::vec3 getForward(const glm::mat4& m) const;
    glm::vec3 getRight(const glm::mat4& m) const;
    glm::vec3 getUp(const glm::mat4& m) const;
    void print(const QString& label, const glm::mat4& m, bool transpose) const;
    void print(const QString& label, const glm::mat4& m) const;
};
