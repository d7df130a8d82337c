#pragma once

// Free functions over glm values, and the compact byte encodings of angles, fixed-point values and
// quaternions used in avatar, entity and octree records. Every packer returns the bytes written and
// every unpacker the bytes read. The unpackers that take an available byte count read nothing and
// return 0 when the form would run past that count, or when its content cannot be a valid form.

#include <cstdint>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "NumericalConstants.h"

class QByteArray;
class QPointF;
class QSize;

struct Vectors {
    static const glm::vec3 UNIT_X;
    static const glm::vec3 UNIT_Y;
    static const glm::vec3 UNIT_Z;
    static const glm::vec3 UNIT_NEG_X;
    static const glm::vec3 UNIT_NEG_Y;
    static const glm::vec3 UNIT_NEG_Z;
    static const glm::vec3 ZERO;
    static const glm::vec3 ONE;
    static const glm::vec3 RIGHT;
    static const glm::vec3 UP;
    static const glm::vec3 FRONT;
    static const glm::vec3 MAX;
    static const glm::vec3 MIN;
};

struct Quaternions {
    static const glm::quat IDENTITY;
    static const glm::quat X_180;
    static const glm::quat Y_180;
    static const glm::quat Z_180;
};

// Angles and rotations
float angleBetween(const glm::vec3& a, const glm::vec3& b);
glm::quat rotationBetweenVectors(const glm::vec3& a, const glm::vec3& b);
glm::vec3 safeEulerAngles(const glm::quat& q);
glm::quat slerpShortestPath(const glm::quat& q1, const glm::quat& q2, float alpha);
glm::quat rotationStepFromAngularVelocity(const glm::vec3& angularVelocity, float deltaTime);
glm::quat lookAlongWithWorldUp(const glm::quat& orientation);
glm::quat yawOnlyOrientation(const glm::quat& orientation);
glm::mat4 yawOnlyMatrix(const glm::mat4& matrix);
glm::vec2 planarZAxis(const glm::mat4& matrix);
glm::vec2 planarZAxis(const glm::quat& rotation);
void generateBasisVectors(const glm::vec3& primary, const glm::vec3& secondary, glm::vec3& uAxisOut,
                          glm::vec3& vAxisOut, glm::vec3& wAxisOut);

// Matrices
glm::mat4 matrixFromRotationAndTranslation(const glm::quat& rotation, const glm::vec3& translation);
glm::mat4 matrixFromScaleRotationTranslation(const glm::vec3& scale, const glm::quat& rotation,
                                             const glm::vec3& translation);
glm::vec3 extractTranslationFromMatrix(const glm::mat4& matrix);
void setMatrixTranslation(glm::mat4& matrix, const glm::vec3& translation);
glm::vec3 extractScaleFromMatrix(const glm::mat4& matrix);
float extractUniformScale(const glm::mat4& matrix);
glm::quat extractRotationFromMatrix(const glm::mat4& matrix, bool assumeOrthonormal = false);
glm::quat extractRotationFromScaledMatrix(const glm::mat4& matrix);
// Splits M into a rotation and an axis scale, M = rotation * diag(scale), by polar decomposition;
// a mirror goes into the sign of scale.x.
void decomposeRotationAndScale(const glm::mat3& matrix, glm::quat& rotation, glm::vec3& scale);
// The same split of diag(scale) * matrix(rotation), in closed form: the polar factor of a scaled unit
// rotation is that rotation with the signs of the scale, so no iteration is needed. A rotation that is
// not unit length goes through decomposeRotationAndScale.
void decomposeScaledRotation(const glm::vec3& scale, const glm::quat& rotation, glm::quat& rotationOut,
                             glm::vec3& scaleOut);
glm::vec3 transformPointProjective(const glm::mat4& matrix, const glm::vec3& point);
glm::vec3 transformDirection(const glm::mat4& matrix, const glm::vec3& direction);

// Tests
bool isRelativelyClose(float a, float b, float tolerance);
bool isNonUniformScale(const glm::vec3& scale);
bool pointOnNormalSideOfTriangle(const glm::vec3& point, const glm::vec3& a, const glm::vec3& b, const glm::vec3& c);

// Conversions
QSize toQSize(const glm::ivec2& size);
glm::uvec2 toUVec2(const QSize& size);
glm::vec2 toVec2(const QPointF& point);
template <typename Source, typename Destination>
inline void copyIntVec2(const Source& source, Destination& destination) {
    destination.x = source.x;
    destination.y = source.y;
}
glm::vec3 colorToVec3(uint8_t red, uint8_t green, uint8_t blue);
QByteArray commaSeparatedBytes(const glm::vec3& vector);
QByteArray commaSeparatedBytes(const glm::quat& quaternion);

// Components in [-1, 1) from the shared pseudo-random source.
glm::vec3 randomVectorInCube();

// Compact encodings
int packAngleToTwoBytes(unsigned char* buffer, float degrees);
int unpackAngleFromTwoBytes(const unsigned char* buffer, float& degrees);
int unpackAngleFromTwoBytes(const unsigned char* buffer, int available, float& degrees);

int packFixedPointFloat(unsigned char* buffer, float value, int radix);
int unpackFixedPointFloat(const unsigned char* buffer, float& value, int radix);
int unpackFixedPointFloat(const unsigned char* buffer, int available, float& value, int radix);
int packFixedPointVec3(unsigned char* buffer, const glm::vec3& value, int radix);
int unpackFixedPointVec3(const unsigned char* buffer, glm::vec3& value, int radix);
int unpackFixedPointVec3(const unsigned char* buffer, int available, glm::vec3& value, int radix);

int packQuatToBytes(unsigned char* buffer, const glm::quat& quaternion);
int unpackQuatFromEightBytes(const unsigned char* buffer, glm::quat& quaternion);
int unpackQuatFromEightBytes(const unsigned char* buffer, int available, glm::quat& quaternion);

int packQuatToSixBytes(unsigned char* buffer, const glm::quat& quaternion);
// A form whose three stored components cannot belong to a unit quaternion gives a dropped
// component of 0 here (never NaN); the counted variant refuses it.
int unpackQuatFromSixBytes(const unsigned char* buffer, glm::quat& quaternion);
int unpackQuatFromSixBytes(const unsigned char* buffer, int available, glm::quat& quaternion);
