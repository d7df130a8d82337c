#pragma once

// Byte and text forms of glm values inside Qt streams. Components go through QDataStream's float
// operators, so their width follows the stream's floating-point precision (8 bytes by default).

#include <glm/fwd.hpp>

class QDataStream;
class QDebug;

QDataStream& operator<<(QDataStream& out, const glm::vec3& vector);
QDataStream& operator>>(QDataStream& in, glm::vec3& vector);
// x, y, z, w: never w first.
QDataStream& operator<<(QDataStream& out, const glm::quat& quaternion);
QDataStream& operator>>(QDataStream& in, glm::quat& quaternion);

// These leave the debug stream in no-space mode.
QDebug operator<<(QDebug debug, const glm::vec2& vector);
QDebug operator<<(QDebug debug, const glm::vec3& vector);
QDebug operator<<(QDebug debug, const glm::vec4& vector);
QDebug operator<<(QDebug debug, const glm::quat& quaternion);
QDebug operator<<(QDebug debug, const glm::u8vec3& color);
QDebug operator<<(QDebug debug, const glm::mat4& matrix);
