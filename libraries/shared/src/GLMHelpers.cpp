#include "GLMHelpers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <QtCore/QByteArray>
#include <QtCore/QDebug>
#include <QtCore/QPointF>
#include <QtCore/QSize>

#include <glm/gtc/matrix_transform.hpp>

#include "SharedUtil.h"

const glm::vec3 Vectors::UNIT_X{1.0f, 0.0f, 0.0f};
const glm::vec3 Vectors::UNIT_Y{0.0f, 1.0f, 0.0f};
const glm::vec3 Vectors::UNIT_Z{0.0f, 0.0f, 1.0f};
const glm::vec3 Vectors::UNIT_NEG_X{-1.0f, 0.0f, 0.0f};
const glm::vec3 Vectors::UNIT_NEG_Y{0.0f, -1.0f, 0.0f};
const glm::vec3 Vectors::UNIT_NEG_Z{0.0f, 0.0f, -1.0f};
const glm::vec3 Vectors::ZERO{0.0f};
const glm::vec3 Vectors::ONE{1.0f};
const glm::vec3 Vectors::RIGHT = Vectors::UNIT_X;
const glm::vec3 Vectors::UP = Vectors::UNIT_Y;
const glm::vec3 Vectors::FRONT = Vectors::UNIT_NEG_Z;
const glm::vec3 Vectors::MAX{FLT_MAX};
const glm::vec3 Vectors::MIN{-FLT_MAX};

const glm::quat Quaternions::IDENTITY{1.0f, 0.0f, 0.0f, 0.0f};
const glm::quat Quaternions::X_180{0.0f, 1.0f, 0.0f, 0.0f};
const glm::quat Quaternions::Y_180{0.0f, 0.0f, 1.0f, 0.0f};
const glm::quat Quaternions::Z_180{0.0f, 0.0f, 0.0f, 1.0f};

namespace glmhelpers {

const glm::quat IDENTITY_QUAT(1.0f, 0.0f, 0.0f, 0.0f);

uint16_t readUInt16LE(const unsigned char* buffer) {
    return uint16_t(buffer[0] | (buffer[1] << 8));
}

void writeUInt16LE(unsigned char* buffer, uint16_t value) {
    buffer[0] = uint8_t(value & 0xff);
    buffer[1] = uint8_t(value >> 8);
}

// Float to integer without undefined behaviour for NaN or huge values.
int32_t saturatingInt(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    return int32_t(std::max(-2147483648.0f, std::min(value, 2147483520.0f)));
}

float radixScale(int radix) {
    return float(int(1u << (unsigned(radix) & 31u)));
}

// Smallest-three form: each stored component lies in [-1/sqrt 2, 1/sqrt 2].
const float SIX_BYTE_SQRT_2 = std::sqrt(2.0f);
const float SIX_BYTE_ONE_OVER_SQRT_2 = 1.0f / SIX_BYTE_SQRT_2;

void decodeSixBytes(const unsigned char* buffer, glm::quat& quaternion, float& sumOfSquares) {
    int dropped = (buffer[0] >> 7) | ((buffer[2] >> 7) << 1);
    float components[3];
    sumOfSquares = 0.0f;
    for (int k = 0; k < 3; ++k) {
        int value = ((buffer[2 * k] & 0x7f) << 8) | buffer[2 * k + 1];
        components[k] = (float(value) / 32767.0f) * SIX_BYTE_SQRT_2 - SIX_BYTE_ONE_OVER_SQRT_2;
        sumOfSquares += components[k] * components[k];
    }
    int next = 0;
    for (int i = 0; i < 4; ++i) {
        quaternion[i] = (i == dropped) ? -std::sqrt(std::max(0.0f, 1.0f - sumOfSquares)) : components[next++];
    }
}

} // namespace glmhelpers

float angleBetween(const glm::vec3& a, const glm::vec3& b) {
    float lengths = glm::length(a) * glm::length(b);
    if (lengths < 1.0e-6f) {
        qWarning() << "DANGER: don't supply zero-length vec3's as arguments";
    }
    return std::acos(glm::clamp(glm::dot(a, b) / lengths, -1.0f, 1.0f));
}

glm::quat rotationBetweenVectors(const glm::vec3& from, const glm::vec3& to) {
    glm::vec3 a = glm::normalize(from);
    glm::vec3 b = glm::normalize(to);
    float d = glm::dot(a, b);
    if (d >= 0.9999999f) {
        return glmhelpers::IDENTITY_QUAT;
    }
    if (d < -0.9999999f) {
        glm::vec3 axis = glm::cross(Vectors::UNIT_Z, a);
        if (glm::dot(axis, axis) < FLOAT_EPSILON) {
            axis = glm::cross(Vectors::UNIT_X, a);
        }
        axis = glm::normalize(axis);
        const float halfAngle = 1.5707964f;
        float s = std::sin(halfAngle);
        return glm::quat(std::cos(halfAngle), axis.x * s, axis.y * s, axis.z * s);
    }
    float s = std::sqrt((1.0f + d) * 2.0f);
    glm::vec3 v = glm::cross(a, b) / s;
    return glm::quat(s * 0.5f, v.x, v.y, v.z);
}

glm::vec3 safeEulerAngles(const glm::quat& q) {
    const float pi = 3.1415927f;
    const float halfPi = 1.5707964f;
    float x = q.x, y = q.y, z = q.z, w = q.w;
    float t = 2.0f * (y * w - x * z);
    float e = 0.5f - (z * z + x * x);
    glm::vec3 angles;
    if (t >= 0.999999f) {
        angles = glm::vec3(0.0f, halfPi, -std::atan2(w * x - y * z, e));
    } else if (t <= -0.999999f) {
        angles = glm::vec3(0.0f, -halfPi, std::atan2(w * x - y * z, e));
    } else {
        angles = glm::vec3(std::atan2(y * z + w * x, 0.5f - (y * y + x * x)), std::asin(t),
                           std::atan2(x * y + z * w, 0.5f - (y * y + z * z)));
    }
    // Prefer the equivalent triple whose z angle stays within a quarter turn, so angles don't jump.
    if (angles.z < -halfPi || angles.z > halfPi) {
        angles.x += (angles.x < 0.0f) ? pi : -pi;
        angles.z += (angles.z < -halfPi) ? pi : -pi;
        angles.y = (angles.y > 0.0f) ? pi - angles.y : -pi - angles.y;
    }
    return angles;
}

glm::quat slerpShortestPath(const glm::quat& q1, const glm::quat& q2, float alpha) {
    float d = glm::dot(q1, q2);
    glm::quat other = q2;
    if (d < 0.0f) {
        other = -q2;
        d = -d;
    }
    float k1 = 1.0f - alpha;
    float k2 = alpha;
    if (1.0f - d > 1.0e-6f) {
        float angle = std::acos(d);
        float sinAngle = std::sin(angle);
        k1 = std::sin((1.0f - alpha) * angle) / sinAngle;
        k2 = std::sin(alpha * angle) / sinAngle;
    }
    glm::quat result = q1 * k1 + other * k2;
    float length = glm::length(result);
    return length > 0.0f ? result / length : glmhelpers::IDENTITY_QUAT;
}

glm::quat rotationStepFromAngularVelocity(const glm::vec3& angularVelocity, float deltaTime) {
    float theta = std::min(glm::length(angularVelocity) * deltaTime, 0.7853982f);
    float f;
    if (theta < 0.001f) {
        f = (0.5f - theta * theta * 0.020833334f) * deltaTime;
    } else {
        f = std::sin(0.5f * theta) * deltaTime / theta;
    }
    glm::vec3 v = angularVelocity * f;
    return glm::quat(std::cos(0.5f * theta), v.x, v.y, v.z);
}

glm::quat lookAlongWithWorldUp(const glm::quat& orientation) {
    glm::vec3 forward = orientation * Vectors::FRONT;
    glm::mat4 view = glm::lookAtRH(Vectors::ZERO, forward, Vectors::UP);
    return glm::quat_cast(glm::inverse(view));
}

glm::quat yawOnlyOrientation(const glm::quat& orientation) {
    glm::vec3 zAxis = orientation * Vectors::UNIT_Z;
    zAxis.y = 0.0f;
    zAxis = (zAxis.x == 0.0f && zAxis.z == 0.0f) ? Vectors::UNIT_X : glm::normalize(zAxis);
    glm::vec3 xAxis = glm::cross(Vectors::UNIT_Y, zAxis);
    glm::vec3 yAxis = glm::cross(zAxis, xAxis);
    return glm::quat_cast(glm::mat3(xAxis, yAxis, zAxis));
}

glm::mat4 yawOnlyMatrix(const glm::mat4& matrix) {
    glm::vec3 zAxis(matrix[2].x, 0.0f, matrix[2].z);
    zAxis = (zAxis.x == 0.0f && zAxis.z == 0.0f) ? Vectors::UNIT_X : glm::normalize(zAxis);
    glm::vec3 xAxis = glm::cross(Vectors::UNIT_Y, zAxis);
    glm::vec3 yAxis = glm::cross(zAxis, xAxis);
    return glm::mat4(glm::vec4(xAxis, 0.0f), glm::vec4(yAxis, 0.0f), glm::vec4(zAxis, 0.0f), matrix[3]);
}

namespace glmhelpers {
glm::vec2 planarAxis(float x, float z) {
    glm::vec2 axis(x, z);
    float length = glm::length(axis);
    return length < 1.0e-4f ? glm::vec2(1.0f, 0.0f) : axis / length;
}
} // namespace glmhelpers

glm::vec2 planarZAxis(const glm::mat4& matrix) {
    return glmhelpers::planarAxis(matrix[2].x, matrix[2].z);
}

glm::vec2 planarZAxis(const glm::quat& rotation) {
    glm::vec3 zAxis = rotation * Vectors::UNIT_Z;
    return glmhelpers::planarAxis(zAxis.x, zAxis.z);
}

void generateBasisVectors(const glm::vec3& primary, const glm::vec3& secondary, glm::vec3& uAxisOut,
                          glm::vec3& vAxisOut, glm::vec3& wAxisOut) {
    uAxisOut = glm::normalize(primary);
    glm::vec3 s = glm::normalize(secondary);
    if (std::fabs(std::fabs(glm::dot(uAxisOut, s)) - 1.0f) < 1.0e-4f) {
        s = Vectors::UNIT_X;
        if (std::fabs(std::fabs(glm::dot(uAxisOut, s)) - 1.0f) < 1.0e-4f) {
            s = Vectors::UNIT_Y;
        }
    }
    wAxisOut = glm::normalize(glm::cross(uAxisOut, s));
    vAxisOut = glm::cross(wAxisOut, uAxisOut);
}

glm::mat4 matrixFromRotationAndTranslation(const glm::quat& rotation, const glm::vec3& translation) {
    glm::mat4 matrix = glm::mat4_cast(rotation);
    matrix[3] = glm::vec4(translation, 1.0f);
    return matrix;
}

glm::mat4 matrixFromScaleRotationTranslation(const glm::vec3& scale, const glm::quat& rotation,
                                             const glm::vec3& translation) {
    return glm::mat4(glm::vec4(rotation * glm::vec3(scale.x, 0.0f, 0.0f), 0.0f),
                     glm::vec4(rotation * glm::vec3(0.0f, scale.y, 0.0f), 0.0f),
                     glm::vec4(rotation * glm::vec3(0.0f, 0.0f, scale.z), 0.0f), glm::vec4(translation, 1.0f));
}

glm::vec3 extractTranslationFromMatrix(const glm::mat4& matrix) {
    return glm::vec3(matrix[3]);
}

void setMatrixTranslation(glm::mat4& matrix, const glm::vec3& translation) {
    matrix[3].x = translation.x;
    matrix[3].y = translation.y;
    matrix[3].z = translation.z;
}

glm::vec3 extractScaleFromMatrix(const glm::mat4& matrix) {
    glm::vec3 scale(glm::length(glm::vec3(matrix[0])), glm::length(glm::vec3(matrix[1])),
                    glm::length(glm::vec3(matrix[2])));
    if (glm::determinant(glm::mat3(matrix)) < 0.0f) {
        scale.x = -scale.x;
    }
    return scale;
}

float extractUniformScale(const glm::mat4& matrix) {
    glm::vec3 scale = extractScaleFromMatrix(matrix);
    return (scale.x + scale.y + scale.z) / 3.0f;
}

glm::quat extractRotationFromMatrix(const glm::mat4& matrix, bool assumeOrthonormal) {
    glm::mat3 m(matrix);
    if (!assumeOrthonormal) {
        // Average with the inverse transpose until the matrix stops changing: that converges on its
        // nearest orthonormal matrix.
        for (int i = 0; i < 10; ++i) {
            float det = glm::determinant(m);
            if (det == 0.0f) {
                break;
            }
            glm::mat3 next = 0.5f * m + 0.5f * glm::transpose(glm::inverse(m));
            float change = 0.0f;
            for (int column = 0; column < 3; ++column) {
                glm::vec3 delta = next[column] - m[column];
                change += glm::dot(delta, delta);
            }
            m = next;
            if (change < 1.0e-6f) {
                break;
            }
        }
    }
    float w = std::sqrt(std::fabs(1.0f + m[0][0] + m[1][1] + m[2][2])) * 0.5f;
    float x = std::sqrt(std::fabs(1.0f + m[0][0] - m[1][1] - m[2][2])) * 0.5f;
    float y = std::sqrt(std::fabs(1.0f - m[0][0] + m[1][1] - m[2][2])) * 0.5f;
    float z = std::sqrt(std::fabs(1.0f - m[0][0] - m[1][1] + m[2][2])) * 0.5f;
    x = (m[1][2] >= m[2][1]) ? x : -x;
    y = (m[2][0] >= m[0][2]) ? y : -y;
    z = (m[0][1] >= m[1][0]) ? z : -z;
    glm::quat result(w, x, y, z);
    float length = glm::length(result);
    return length > 0.0f ? result / length : glmhelpers::IDENTITY_QUAT;
}

glm::quat extractRotationFromScaledMatrix(const glm::mat4& matrix) {
    glm::vec3 scale = extractScaleFromMatrix(matrix);
    glm::mat3 m(glm::vec3(matrix[0] / scale.x), glm::vec3(matrix[1] / scale.y), glm::vec3(matrix[2] / scale.z));
    glm::quat result = glm::quat_cast(m);
    float length = glm::length(result);
    return length > 0.0f ? result / length : glmhelpers::IDENTITY_QUAT;
}

void decomposeRotationAndScale(const glm::mat3& matrix, glm::quat& rotation, glm::vec3& scale) {
    glm::mat3 r = matrix;
    float delta;
    int count = 0;
    do {
        glm::mat3 next = (r + glm::inverse(glm::transpose(r))) * 0.5f;
        delta = 0.0f;
        for (int row = 0; row < 3; ++row) {
            float rowChange = std::fabs(next[0][row] - r[0][row]) + std::fabs(next[1][row] - r[1][row]) +
                              std::fabs(next[2][row] - r[2][row]);
            delta = std::max(delta, rowChange);
        }
        r = next;
    } while (delta > 1.0e-5f && count++ < 100);

    glm::mat3 stretch = glm::inverse(r) * matrix;
    scale = glm::vec3(stretch[0][0], stretch[1][1], stretch[2][2]);
    glm::mat3 normalized(matrix[0] / scale.x, matrix[1] / scale.y, matrix[2] / scale.z);
    if (glm::determinant(normalized) < 0.0f) {
        scale.x = -scale.x;
        normalized[0] = -normalized[0];
    }
    rotation = glm::quat_cast(normalized);
}

void decomposeScaledRotation(const glm::vec3& scale, const glm::quat& rotation, glm::quat& rotationOut,
                             glm::vec3& scaleOut) {
    const glm::mat3 unit = glm::mat3_cast(rotation);
    const glm::mat3 matrix(unit[0] * scale, unit[1] * scale, unit[2] * scale);
    if (std::fabs(glm::dot(rotation, rotation) - 1.0f) > 1.0e-5f) {
        decomposeRotationAndScale(matrix, rotationOut, scaleOut);
        return;
    }
    // With R the unit rotation and S the scale, inverse(polar factor) * M = transpose(R) |S| R.
    const glm::vec3 absScale = glm::abs(scale);
    scaleOut = glm::vec3(glm::dot(unit[0] * unit[0], absScale), glm::dot(unit[1] * unit[1], absScale),
                         glm::dot(unit[2] * unit[2], absScale));
    glm::mat3 normalized(matrix[0] / scaleOut.x, matrix[1] / scaleOut.y, matrix[2] / scaleOut.z);
    // The sign of the determinant, from the signs alone: the product of tiny scales underflows to -0.
    if (((scale.x < 0.0f) != (scale.y < 0.0f)) != (scale.z < 0.0f)) {
        scaleOut.x = -scaleOut.x;
        normalized[0] = -normalized[0];
    }
    rotationOut = glm::quat_cast(normalized);
}

glm::vec3 transformPointProjective(const glm::mat4& matrix, const glm::vec3& point) {
    glm::vec4 result = matrix * glm::vec4(point, 1.0f);
    if (result.w != 1.0f) {
        return glm::vec3(result) / result.w;
    }
    return glm::vec3(result);
}

glm::vec3 transformDirection(const glm::mat4& matrix, const glm::vec3& direction) {
    return glm::mat3(matrix) * direction;
}

bool isRelativelyClose(float a, float b, float tolerance) {
    return tolerance > std::fabs(a - b) / (std::fabs(a + b) * 0.5f + 1.0e-6f);
}

bool isNonUniformScale(const glm::vec3& scale) {
    const float tolerance = 1.0e-6f;
    return std::fabs(scale.x - scale.y) > tolerance || std::fabs(scale.y - scale.z) > tolerance ||
           std::fabs(scale.z - scale.x) > tolerance;
}

bool pointOnNormalSideOfTriangle(const glm::vec3& point, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c) {
    glm::vec3 normal = glm::cross(a - b, c - b);
    return glm::dot(normal, point) - glm::dot(normal, a) >= 0.0f;
}

QSize toQSize(const glm::ivec2& size) {
    return QSize(size.x, size.y);
}

glm::uvec2 toUVec2(const QSize& size) {
    return glm::uvec2(unsigned(size.width()), unsigned(size.height()));
}

glm::vec2 toVec2(const QPointF& point) {
    return glm::vec2(float(point.x()), float(point.y()));
}

glm::vec3 colorToVec3(uint8_t red, uint8_t green, uint8_t blue) {
    return glm::vec3(red / 255.0f, green / 255.0f, blue / 255.0f);
}

QByteArray commaSeparatedBytes(const glm::vec3& vector) {
    return QByteArray::number(vector.x, 'g', 6) + ',' + QByteArray::number(vector.y, 'g', 6) + ',' +
           QByteArray::number(vector.z, 'g', 6);
}

QByteArray commaSeparatedBytes(const glm::quat& quaternion) {
    return QByteArray::number(quaternion.x, 'g', 6) + ',' + QByteArray::number(quaternion.y, 'g', 6) + ',' +
           QByteArray::number(quaternion.z, 'g', 6) + ',' + QByteArray::number(quaternion.w, 'g', 6);
}

glm::vec3 randomVectorInCube() {
    // z first: the draws are consumed in that order.
    float z = (randFloat() - 0.5f) * 2.0f;
    float y = (randFloat() - 0.5f) * 2.0f;
    float x = (randFloat() - 0.5f) * 2.0f;
    return glm::vec3(x, y, z);
}

int packAngleToTwoBytes(unsigned char* buffer, float degrees) {
    const float angleConversionRatio = 65535.0f / 360.0f;
    glmhelpers::writeUInt16LE(
        buffer, uint16_t(glmhelpers::saturatingInt(std::floor((degrees + 180.0f) * angleConversionRatio))));
    return 2;
}

int unpackAngleFromTwoBytes(const unsigned char* buffer, float& degrees) {
    degrees = float(glmhelpers::readUInt16LE(buffer)) / 65535.0f * 360.0f - 180.0f;
    return 2;
}

int unpackAngleFromTwoBytes(const unsigned char* buffer, int available, float& degrees) {
    return (buffer && available >= 2) ? unpackAngleFromTwoBytes(buffer, degrees) : 0;
}

int packFixedPointFloat(unsigned char* buffer, float value, int radix) {
    int32_t scaled = glmhelpers::saturatingInt(value * glmhelpers::radixScale(radix));
    glmhelpers::writeUInt16LE(buffer, uint16_t(int16_t(std::max(-32768, std::min(scaled, 32767)))));
    return 2;
}

int unpackFixedPointFloat(const unsigned char* buffer, float& value, int radix) {
    value = float(int16_t(glmhelpers::readUInt16LE(buffer))) / glmhelpers::radixScale(radix);
    return 2;
}

int unpackFixedPointFloat(const unsigned char* buffer, int available, float& value, int radix) {
    return (buffer && available >= 2) ? unpackFixedPointFloat(buffer, value, radix) : 0;
}

int packFixedPointVec3(unsigned char* buffer, const glm::vec3& value, int radix) {
    packFixedPointFloat(buffer, value.x, radix);
    packFixedPointFloat(buffer + 2, value.y, radix);
    packFixedPointFloat(buffer + 4, value.z, radix);
    return 6;
}

int unpackFixedPointVec3(const unsigned char* buffer, glm::vec3& value, int radix) {
    unpackFixedPointFloat(buffer, value.x, radix);
    unpackFixedPointFloat(buffer + 2, value.y, radix);
    unpackFixedPointFloat(buffer + 4, value.z, radix);
    return 6;
}

int unpackFixedPointVec3(const unsigned char* buffer, int available, glm::vec3& value, int radix) {
    return (buffer && available >= 6) ? unpackFixedPointVec3(buffer, value, radix) : 0;
}

int packQuatToBytes(unsigned char* buffer, const glm::quat& quaternion) {
    // Normalised by the reciprocal of the length, as glm::normalize does: dividing rounds differently
    // and changes a byte now and then. NaN gives the identity.
    float length = glm::length(quaternion);
    glm::quat q = length > 0.0f ? quaternion * (1.0f / length) : glmhelpers::IDENTITY_QUAT;
    for (int i = 0; i < 4; ++i) {
        int value = glmhelpers::saturatingInt(std::floor((q[i] + 1.0f) * 32767.5f));
        glmhelpers::writeUInt16LE(buffer + 2 * i, uint16_t(std::max(0, std::min(value, 65535))));
    }
    return 8;
}

int unpackQuatFromEightBytes(const unsigned char* buffer, glm::quat& quaternion) {
    for (int i = 0; i < 4; ++i) {
        quaternion[i] = float(glmhelpers::readUInt16LE(buffer + 2 * i)) / 65535.0f * 2.0f - 1.0f;
    }
    return 8;
}

int unpackQuatFromEightBytes(const unsigned char* buffer, int available, glm::quat& quaternion) {
    return (buffer && available >= 8) ? unpackQuatFromEightBytes(buffer, quaternion) : 0;
}

int packQuatToSixBytes(unsigned char* buffer, const glm::quat& quaternion) {
    glm::quat q = quaternion;
    int dropped = 0;
    for (int i = 1; i < 4; ++i) {
        if (std::fabs(q[i]) > std::fabs(q[dropped])) {
            dropped = i;
        }
    }
    // q and -q are the same rotation; keep the dropped one non-positive so the reader can rebuild it.
    if (q[dropped] > 0.0f) {
        q = -q;
    }
    uint16_t words[3];
    int next = 0;
    for (int i = 0; i < 4; ++i) {
        if (i != dropped) {
            float c = ((q[i] + glmhelpers::SIX_BYTE_ONE_OVER_SQRT_2) / glmhelpers::SIX_BYTE_SQRT_2) * 32767.0f;
            words[next++] = uint16_t(std::max(0, std::min(glmhelpers::saturatingInt(c), 32767)));
        }
    }
    words[0] |= uint16_t((dropped & 1) << 15);
    words[1] |= uint16_t((dropped >> 1) << 15);
    for (int k = 0; k < 3; ++k) {
        buffer[2 * k] = uint8_t(words[k] >> 8);
        buffer[2 * k + 1] = uint8_t(words[k] & 0xff);
    }
    return 6;
}

int unpackQuatFromSixBytes(const unsigned char* buffer, glm::quat& quaternion) {
    float sumOfSquares;
    glmhelpers::decodeSixBytes(buffer, quaternion, sumOfSquares);
    return 6;
}

int unpackQuatFromSixBytes(const unsigned char* buffer, int available, glm::quat& quaternion) {
    if (!buffer || available < 6) {
        return 0;
    }
    glm::quat decoded;
    float sumOfSquares;
    glmhelpers::decodeSixBytes(buffer, decoded, sumOfSquares);
    // A packer only ever stores the three smallest components of a unit quaternion.
    if (sumOfSquares > 1.0f) {
        return 0;
    }
    quaternion = decoded;
    return 6;
}
