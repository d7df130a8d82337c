#include "StreamUtils.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

QDataStream& operator<<(QDataStream& out, const glm::vec3& vector) {
    return out << vector.x << vector.y << vector.z;
}

QDataStream& operator>>(QDataStream& in, glm::vec3& vector) {
    return in >> vector.x >> vector.y >> vector.z;
}

QDataStream& operator<<(QDataStream& out, const glm::quat& quaternion) {
    return out << quaternion.x << quaternion.y << quaternion.z << quaternion.w;
}

QDataStream& operator>>(QDataStream& in, glm::quat& quaternion) {
    return in >> quaternion.x >> quaternion.y >> quaternion.z >> quaternion.w;
}

QDebug operator<<(QDebug debug, const glm::vec2& vector) {
    debug.nospace() << "(" << vector.x << ", " << vector.y << ")";
    return debug;
}

QDebug operator<<(QDebug debug, const glm::vec3& vector) {
    debug.nospace() << "(" << vector.x << ", " << vector.y << ", " << vector.z << ")";
    return debug;
}

QDebug operator<<(QDebug debug, const glm::vec4& vector) {
    debug.nospace() << "(" << vector.x << ", " << vector.y << ", " << vector.z << ", " << vector.w << ")";
    return debug;
}

QDebug operator<<(QDebug debug, const glm::quat& quaternion) {
    debug.nospace() << "(" << quaternion.x << ", " << quaternion.y << ", " << quaternion.z << ", " << quaternion.w
                    << ")";
    return debug;
}

QDebug operator<<(QDebug debug, const glm::u8vec3& color) {
    debug.nospace() << "(" << (int)color.r << ", " << (int)color.g << ", " << (int)color.b << ")";
    return debug;
}

QDebug operator<<(QDebug debug, const glm::mat4& matrix) {
    debug.nospace() << "[";
    for (int row = 0; row < 4; ++row) {
        debug << (row ? ", (" : "(");
        for (int column = 0; column < 4; ++column) {
            debug << (column ? ", " : "") << matrix[column][row];
        }
        debug << ")";
    }
    debug << "]";
    return debug;
}
