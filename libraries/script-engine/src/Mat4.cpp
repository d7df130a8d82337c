// The "Mat4" global: stateless 4x4 matrix arithmetic for scripts (column-major).

#include "Mat4.h"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <GLMHelpers.h>

#include "MathPrinting.h"
#include "ScriptContext.h"

glm::mat4 Mat4::multiply(const glm::mat4& m1, const glm::mat4& m2) const {
    return m1 * m2;
}

glm::mat4 Mat4::createFromRotAndTrans(const glm::quat& rot, const glm::vec3& trans) const {
    return matrixFromRotationAndTranslation(rot, trans);
}

glm::mat4 Mat4::createFromScaleRotAndTrans(const glm::vec3& scale, const glm::quat& rot, const glm::vec3& trans) const {
    return matrixFromScaleRotationTranslation(scale, rot, trans);
}

glm::mat4 Mat4::createFromColumns(const glm::vec4& col0, const glm::vec4& col1, const glm::vec4& col2,
                                  const glm::vec4& col3) const {
    return glm::mat4(col0, col1, col2, col3);
}

glm::mat4 Mat4::createFromArray(const QVector<float>& floats) const {
    glm::mat4 result(1.0f);
    if (floats.size() == 16) {
        for (int i = 0; i < 16; ++i) {
            result[i / 4][i % 4] = floats[i];
        }
    } else if (floats.size() == 9) {
        for (int i = 0; i < 9; ++i) {
            result[i / 3][i % 3] = floats[i];
        }
    } else if (ScriptContext* current = context()) {
        current->throwError(QStringLiteral("createFromVector requires 16 floats for mat4 (or 9 if providing a mat3)"));
    }
    return result;
}

glm::vec3 Mat4::extractTranslation(const glm::mat4& m) const {
    return extractTranslationFromMatrix(m);
}

glm::quat Mat4::extractRotation(const glm::mat4& m) const {
    return extractRotationFromScaledMatrix(m);
}

glm::vec3 Mat4::extractScale(const glm::mat4& m) const {
    return extractScaleFromMatrix(m);
}

glm::vec3 Mat4::transformPoint(const glm::mat4& m, const glm::vec3& point) const {
    return transformPointProjective(m, point);
}

glm::vec3 Mat4::transformVector(const glm::mat4& m, const glm::vec3& vector) const {
    return transformDirection(m, vector);
}

glm::mat4 Mat4::inverse(const glm::mat4& m) const {
    return glm::inverse(m);
}

glm::vec3 Mat4::getFront(const glm::mat4& m) const {
    return -glm::normalize(glm::vec3(m[2]));
}

glm::vec3 Mat4::getForward(const glm::mat4& m) const {
    return getFront(m);
}

glm::vec3 Mat4::getRight(const glm::mat4& m) const {
    return glm::normalize(glm::vec3(m[0]));
}

glm::vec3 Mat4::getUp(const glm::mat4& m) const {
    return glm::normalize(glm::vec3(m[1]));
}

void Mat4::print(const QString& label, const glm::mat4& m, bool transpose) const {
    MathPrinting::print(label, MathPrinting::toText(m, transpose));
}

void Mat4::print(const QString& label, const glm::mat4& m) const {
    print(label, m, false);
}
