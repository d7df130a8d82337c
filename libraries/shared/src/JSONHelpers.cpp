#include "JSONHelpers.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QMetaProperty>
#include <QtCore/QObject>
#include <QtCore/QVariant>

#include "RegisteredMetaTypes.h"

QJsonArray writeVec3Json(const glm::vec3& vector) {
    return QJsonArray{vector.x, vector.y, vector.z};
}

QJsonArray writeQuatJson(const glm::quat& quaternion) {
    return QJsonArray{quaternion.x, quaternion.y, quaternion.z, quaternion.w};
}

glm::vec3 readVec3Json(const QJsonValue& value) {
    if (value.isDouble()) {
        return glm::vec3(float(value.toDouble()));
    }
    glm::vec3 result(0.0f);
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (int i = 0; i < 3 && i < array.size(); ++i) {
            result[i] = float(array[i].toDouble());
        }
    }
    return result;
}

glm::quat readQuatJson(const QJsonValue& value) {
    glm::quat result(1.0f, 0.0f, 0.0f, 0.0f);
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (int i = 0; i < 4 && i < array.size(); ++i) {
            result[i] = float(array[i].toDouble());
        }
    }
    return result;
}

QJsonValue variantToJson(const QVariant& value, int metaTypeId) {
    if (metaTypeId == qMetaTypeId<glm::quat>()) {
        glm::quat quaternion(1.0f, 0.0f, 0.0f, 0.0f);
        if (value.canConvert<glm::quat>()) {
            quaternion = value.value<glm::quat>();
        }
        return writeQuatJson(quaternion);
    }
    if (metaTypeId == qMetaTypeId<glm::vec3>()) {
        return writeVec3Json(value.canConvert<glm::vec3>() ? value.value<glm::vec3>() : glm::vec3(0.0f));
    }
    if (metaTypeId == qMetaTypeId<glm::vec4>()) {
        glm::vec4 vector = value.canConvert<glm::vec4>() ? value.value<glm::vec4>() : glm::vec4(0.0f);
        return QJsonArray{vector.x, vector.y, vector.z, vector.w};
    }
    return QJsonValue::fromVariant(value);
}

QJsonValue objectToJson(const QObject* object) {
    QJsonObject result;
    const QMetaObject* metaObject = object->metaObject();
    for (int i = metaObject->propertyOffset(); i < metaObject->propertyCount(); ++i) {
        QMetaProperty property = metaObject->property(i);
        result.insert(QString::fromLatin1(property.name()), variantToJson(property.read(object), property.userType()));
    }
    for (const QObject* child : object->children()) {
        QJsonValue childJson = objectToJson(child);
        if (!childJson.toObject().isEmpty()) {
            result.insert(child->objectName(), childJson);
        }
    }
    return result;
}

void objectFromJson(const QJsonValue& value, QObject* object) {
    const QJsonObject json = value.toObject();
    for (auto it = json.constBegin(); it != json.constEnd(); ++it) {
        if (it.value().isObject()) {
            QObject* child = object->findChild<QObject*>(it.key(), Qt::FindDirectChildrenOnly);
            if (child) {
                objectFromJson(it.value(), child);
            }
        } else {
            object->setProperty(it.key().toUtf8().constData(), QVariant::fromValue(it.value()));
        }
    }
}
