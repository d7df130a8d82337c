// Bullet's debug drawer: forwards lines to the process-wide debug drawing.
#include "PhysicsDebugDraw.h"

#include "DebugDraw.h"
#include "GLMHelpers.h"
#include "PhysicsHelpers.h"
#include "PhysicsLogging.h"

void PhysicsDebugDraw::drawLine(const btVector3& from, const btVector3& to, const btVector3& color) {
    DebugDraw::instance().drawRay(bulletToGLM(from), bulletToGLM(to), glm::vec4(bulletToGLM(color), 1.0f));
}

void PhysicsDebugDraw::drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB, btScalar distance,
                                        int lifeTime, const btVector3& color) {
    const glm::vec3 normal = bulletToGLM(normalOnB);
    glm::vec3 u, v, w;
    generateBasisVectors(normal, glm::vec3(1.0f, 0.0f, 0.0f), u, v, w);
    const glm::vec3 point = bulletToGLM(pointOnB);
    const float halfLength = 0.1f;
    DebugDraw& draw = DebugDraw::instance();
    draw.drawRay(point - halfLength * u, point + halfLength * u, glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    draw.drawRay(point - halfLength * v, point + halfLength * v, glm::vec4(1.0f));
    draw.drawRay(point - halfLength * w, point + halfLength * w, glm::vec4(1.0f));
}

void PhysicsDebugDraw::reportErrorWarning(const char* warningString) {
    qCWarning(physicsLog) << "BULLET:" << warningString;
}

void PhysicsDebugDraw::draw3dText(const btVector3& location, const char* textString) {}
