#include "RegisteredMetaTypes.h"

#include <QtNetwork/QAbstractSocket>

#include "PickRay.h"
#include "StencilMaskMode.h"

void Collision::invert() {
    std::swap(idA, idB);
    contactPoint += penetration;
    penetration *= -1.0f;
}

const int vec2MetaTypeId = qRegisterMetaType<glm::vec2>();
const int vec3MetaTypeId = qRegisterMetaType<glm::vec3>();
const int vec4MetaTypeId = qRegisterMetaType<glm::vec4>();
const int quatMetaTypeId = qRegisterMetaType<glm::quat>();
const int u8vec3MetaTypeId = qRegisterMetaType<glm::u8vec3>();
const int qVectorVec3MetaTypeId = qRegisterMetaType<QVector<glm::vec3>>();
const int qVectorQuatMetaTypeId = qRegisterMetaType<QVector<glm::quat>>();
const int qVectorBoolMetaTypeId = qRegisterMetaType<QVector<bool>>();
const int qVectorQUuidMetaTypeId = qRegisterMetaType<QVector<QUuid>>();
const int qVectorUIntMetaTypeId = qRegisterMetaType<QVector<unsigned int>>();
const int qMapUrlStringMetaTypeId = qRegisterMetaType<QMap<QUrl, QString>>();
const int collisionMetaTypeId = qRegisterMetaType<Collision>();
const int pickRayMetaTypeId = qRegisterMetaType<PickRay>();
const int socketErrorMetaTypeId = qRegisterMetaType<QAbstractSocket::SocketError>();
const int stencilMaskModeMetaTypeId = qRegisterMetaType<StencilMaskMode>();
const int variantFunctorMetaTypeId = qRegisterMetaType<std::function<QVariant()>>();
const int voidFunctorMetaTypeId = qRegisterMetaType<std::function<void()>>();

namespace {
// The aliases are typedefs of the types they name, so a signature written with either name matches.
const int registeredMetaTypeAliases = [] {
    qRegisterMetaType<unsigned int>("glm::uint32");
    qRegisterMetaType<unsigned int>("uint32");
    qRegisterMetaType<QVector<unsigned int>>("QVector<glm::uint32>");
    return 3;
}();
} // namespace

int registerSharedMetaTypes() {
    const int ids[] = {vec2MetaTypeId,           vec3MetaTypeId,          vec4MetaTypeId,
                       quatMetaTypeId,           u8vec3MetaTypeId,        qVectorVec3MetaTypeId,
                       qVectorQuatMetaTypeId,    qVectorBoolMetaTypeId,   qVectorQUuidMetaTypeId,
                       qVectorUIntMetaTypeId,    qMapUrlStringMetaTypeId, collisionMetaTypeId,
                       pickRayMetaTypeId,        socketErrorMetaTypeId,   stencilMaskModeMetaTypeId,
                       variantFunctorMetaTypeId, voidFunctorMetaTypeId};
    return int(sizeof(ids) / sizeof(ids[0])) + registeredMetaTypeAliases;
}
