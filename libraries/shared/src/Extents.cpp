#include "Extents.h"

#include <cfloat>

#include <QtCore/QDebug>

#include "AABox.h"
#include "StreamUtils.h"
#include "Transform.h"

void Extents::reset() {
    minimum = glm::vec3(FLT_MAX);
    maximum = glm::vec3(-FLT_MAX);
}

void Extents::addPoint(const glm::vec3& point) {
    for (int axis = 0; axis < 3; ++axis) {
        if (point[axis] < minimum[axis]) {
            minimum[axis] = point[axis];
        }
        if (point[axis] > maximum[axis]) {
            maximum[axis] = point[axis];
        }
    }
}

void Extents::addBox(const AABox& box) {
    addBox(box.getCorner(), box.getScale());
}

void Extents::addBox(const glm::vec3& corner, const glm::vec3& scale) {
    const glm::vec3 farCorner = corner + scale;
    for (int axis = 0; axis < 3; ++axis) {
        if (corner[axis] < minimum[axis]) {
            minimum[axis] = corner[axis];
        }
        if (farCorner[axis] > maximum[axis]) {
            maximum[axis] = farCorner[axis];
        }
    }
}

bool Extents::containsPoint(const glm::vec3& point) const {
    return point.x >= minimum.x && point.y >= minimum.y && point.z >= minimum.z && point.x <= maximum.x &&
           point.y <= maximum.y && point.z <= maximum.z;
}

void Extents::rotate(const glm::quat& rotation) {
    const glm::vec3 low = minimum;
    const glm::vec3 high = maximum;
    glm::vec3 first = rotation * low;
    minimum = first;
    maximum = first;
    for (int corner = 1; corner < 8; ++corner) {
        glm::vec3 point((corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y, (corner & 4) ? high.z : low.z);
        glm::vec3 turned = rotation * point;
        minimum = glm::min(minimum, turned);
        maximum = glm::max(maximum, turned);
    }
}

void Extents::applyTransform(const Transform& transform) {
    minimum *= transform.getScale();
    maximum *= transform.getScale();
    rotate(transform.getRotation());
    minimum += transform.getTranslation();
    maximum += transform.getTranslation();
}

QDebug operator<<(QDebug debug, const Extents& extents) {
    debug.nospace() << "Extents[ minimum=" << extents.minimum << " maximum=" << extents.maximum << " ]";
    return debug;
}
