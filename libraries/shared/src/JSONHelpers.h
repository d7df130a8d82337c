#pragma once

// JSON forms of glm values, and of a tree of Qt objects (their own properties and named children).

#include <glm/fwd.hpp>

class QJsonArray;
class QJsonValue;
class QObject;
class QVariant;

QJsonArray writeVec3Json(const glm::vec3& vector);
// [x, y, z, w]
QJsonArray writeQuatJson(const glm::quat& quaternion);
// A number fills all three components; an array gives up to three of them over (0, 0, 0).
glm::vec3 readVec3Json(const QJsonValue& value);
// An array gives up to four components x, y, z, w over the identity; never normalised.
glm::quat readQuatJson(const QJsonValue& value);

QJsonValue variantToJson(const QVariant& value, int metaTypeId);
QJsonValue objectToJson(const QObject* object);
void objectFromJson(const QJsonValue& value, QObject* object);
