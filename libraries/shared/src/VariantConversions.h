#pragma once

// The shared value types to and from QVariant. Readers accept a bare number, a Qt GUI value
// (QVector2D/3D/4D, QQuaternion, QColor), a colour name or a map of named components, and report
// through a flag whether the variant held something usable; writers give maps of named components.

#include <QtCore/QVariant>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

class QRect;
class QRectF;
class QUuid;

glm::vec2 vec2FromVariantChecked(const QVariant& variant, bool& valid);
glm::vec2 vec2FromVariant(const QVariant& variant);
glm::vec3 vec3FromVariantChecked(const QVariant& variant, bool& valid);
glm::vec3 vec3FromVariant(const QVariant& variant);
glm::vec4 vec4FromVariantChecked(const QVariant& variant, bool& valid);
glm::vec4 vec4FromVariant(const QVariant& variant);
glm::quat quatFromVariantChecked(const QVariant& variant, bool& valid);
glm::quat quatFromVariant(const QVariant& variant);
glm::u8vec3 u8vec3ColorFromVariantChecked(const QVariant& variant, bool& valid);
glm::u8vec3 u8vec3ColorFromVariant(const QVariant& variant);
glm::mat4 mat4FromVariantChecked(const QVariant& variant, bool& valid);
glm::mat4 mat4FromVariant(const QVariant& variant);
QRect qRectFromVariant(const QVariant& variant, bool& valid);

// An invalid QVariant where a tested component is NaN.
QVariant vec2ToVariant(const glm::vec2& vector);
QVariant vec3ToVariant(const glm::vec3& vector);
QVariant quatToVariant(const glm::quat& quaternion);
QVariant u8vec3ColorToVariant(const glm::u8vec3& color);
QVariant rectToVariant(const QRectF& rect);
QVariant qRectToVariant(const QRect& rect);

// Strict forms: every key must be present, else zero or identity.
glm::vec3 vec3FromVariantMap(const QVariant& variant);
glm::quat quatFromVariantMap(const QVariant& variant);
glm::mat4 mat4FromVariantMap(const QVariant& variant);
QVariantMap vec3ToVariantMap(const glm::vec3& vector);
QVariantMap quatToVariantMap(const glm::quat& quaternion);

// A model's textures property (JSON, or the older "name:\"url\",\n..." form) over the defaults.
QVariantMap texturesJsonToVariantMap(const QString& textures, const QVariantMap& defaults);

// The 36 characters of the identifier without its braces.
QString uuidStringWithoutCurlyBraces(const QUuid& uuid);
