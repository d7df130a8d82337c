#pragma once

// The value types of the shared library as Qt meta types, and the small records several
// subsystems pass around in QVariants and queued calls.

#include <functional>

#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtCore/QVector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

Q_DECLARE_METATYPE(glm::vec2)
Q_DECLARE_METATYPE(glm::vec3)
Q_DECLARE_METATYPE(glm::vec4)
Q_DECLARE_METATYPE(glm::quat)
Q_DECLARE_METATYPE(glm::mat4)
Q_DECLARE_METATYPE(glm::u8vec3)
Q_DECLARE_METATYPE(QVector<glm::vec3>)
Q_DECLARE_METATYPE(QVector<glm::quat>)
Q_DECLARE_METATYPE(std::function<QVariant()>)
Q_DECLARE_METATYPE(std::function<void()>)

// Set by the physics engine that reports the contact.
enum ContactEventType : qint32 { CONTACT_EVENT_TYPE_START, CONTACT_EVENT_TYPE_CONTINUE, CONTACT_EVENT_TYPE_END };

// A contact between two objects, as delivered to entity scripts.
class Collision {
public:
    Collision() = default;
    Collision(ContactEventType type, const QUuid& idA, const QUuid& idB, const glm::vec3& contactPoint,
              const glm::vec3& penetration, const glm::vec3& velocityChange)
        : type(type), idA(idA), idB(idB), contactPoint(contactPoint), penetration(penetration),
          velocityChange(velocityChange) {}

    // The same contact as seen from B.
    void invert();

    ContactEventType type{CONTACT_EVENT_TYPE_START};
    QUuid idA;
    QUuid idB;
    glm::vec3 contactPoint{0.0f};
    glm::vec3 penetration{0.0f};
    glm::vec3 velocityChange{0.0f};
};
Q_DECLARE_METATYPE(Collision)

// The state of an animation as reported to scripts.
class AnimationDetails {
public:
    AnimationDetails() = default;

    QString role;
    QUrl url;
    float fps{0.0f};
    float priority{0.0f};
    bool loop{false};
    bool hold{false};
    bool startAutomatically{false};
    float firstFrame{0.0f};
    float lastFrame{0.0f};
    bool running{false};
    float currentFrame{0.0f};
    bool allowTranslation{false};
};
Q_DECLARE_METATYPE(AnimationDetails)

// Type IDs of what the library registers while static data is initialised; referring to any of them
// also keeps that registration linked in.
extern const int vec2MetaTypeId;
extern const int vec3MetaTypeId;
extern const int vec4MetaTypeId;
extern const int quatMetaTypeId;
extern const int u8vec3MetaTypeId;
extern const int qVectorVec3MetaTypeId;
extern const int qVectorQuatMetaTypeId;
extern const int qVectorBoolMetaTypeId;
extern const int qVectorQUuidMetaTypeId;
extern const int qVectorUIntMetaTypeId;
extern const int qMapUrlStringMetaTypeId;
extern const int collisionMetaTypeId;
extern const int pickRayMetaTypeId;
extern const int socketErrorMetaTypeId;
extern const int stencilMaskModeMetaTypeId;
extern const int variantFunctorMetaTypeId;
extern const int voidFunctorMetaTypeId;

// The number of names registered at start; calling it guarantees those registrations have run.
int registerSharedMetaTypes();
