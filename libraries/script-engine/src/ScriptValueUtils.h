#pragma once

// Converters between the shared value types and script values, and their registration on an engine.

#include <QtCore/QMetaEnum>
#include <QtCore/QPair>
#include <QtCore/QVector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "ScriptEngine.h"
#include "ScriptEngineCast.h"
#include "ScriptEngineLogging.h"
#include "ScriptValue.h"

class AACube;
class AnimationDetails;
class Collision;
class QColor;
class QRect;
class QSizeF;
class QUrl;
class QUuid;
struct PickRay;

// Registers the converter pairs of every shared value type on engine.
void registerScriptMetaTypes(ScriptEngine* engine);

ScriptValue vec2ToScriptValue(ScriptEngine* engine, const glm::vec2& vec2);
bool vec2FromScriptValue(const ScriptValue& object, glm::vec2& vec2);
ScriptValue vec3ToScriptValue(ScriptEngine* engine, const glm::vec3& vec3);
ScriptValue vec3ColorToScriptValue(ScriptEngine* engine, const glm::vec3& vec3);
bool vec3FromScriptValue(const ScriptValue& object, glm::vec3& vec3);
ScriptValue u8vec3ToScriptValue(ScriptEngine* engine, const glm::u8vec3& vec3);
ScriptValue u8vec3ColorToScriptValue(ScriptEngine* engine, const glm::u8vec3& vec3);
bool u8vec3FromScriptValue(const ScriptValue& object, glm::u8vec3& vec3);
ScriptValue vec4toScriptValue(ScriptEngine* engine, const glm::vec4& vec4);
bool vec4FromScriptValue(const ScriptValue& object, glm::vec4& vec4);
ScriptValue quatToScriptValue(ScriptEngine* engine, const glm::quat& quat);
bool quatFromScriptValue(const ScriptValue& object, glm::quat& quat);
ScriptValue mat4toScriptValue(ScriptEngine* engine, const glm::mat4& mat4);
bool mat4FromScriptValue(const ScriptValue& object, glm::mat4& mat4);
ScriptValue qColorToScriptValue(ScriptEngine* engine, const QColor& color);
bool qColorFromScriptValue(const ScriptValue& object, QColor& color);

ScriptValue quuidToScriptValue(ScriptEngine* engine, const QUuid& uuid);
bool quuidFromScriptValue(const ScriptValue& object, QUuid& uuid);
ScriptValue qURLToScriptValue(ScriptEngine* engine, const QUrl& url);
bool qURLFromScriptValue(const ScriptValue& object, QUrl& url);
ScriptValue byteArrayToScriptValue(ScriptEngine* engine, const QByteArray& bytes);
bool byteArrayFromScriptValue(const ScriptValue& object, QByteArray& bytes);

ScriptValue qVectorVec3ToScriptValue(ScriptEngine* engine, const QVector<glm::vec3>& vector);
bool qVectorVec3FromScriptValue(const ScriptValue& array, QVector<glm::vec3>& vector);
QVector<glm::vec3> qVectorVec3FromScriptValue(const ScriptValue& array);

// Line segments as an array of [start, end] pairs of vec3 (the debug drawer's rays).
ScriptValue lineSegmentsToScriptValue(ScriptEngine* engine, const QVector<QPair<glm::vec3, glm::vec3>>& lines);
bool lineSegmentsFromScriptValue(const ScriptValue& array, QVector<QPair<glm::vec3, glm::vec3>>& lines);
ScriptValue qVectorQuatToScriptValue(ScriptEngine* engine, const QVector<glm::quat>& vector);
QVector<glm::quat> qVectorQuatFromScriptValue(const ScriptValue& array);
ScriptValue qVectorBoolToScriptValue(ScriptEngine* engine, const QVector<bool>& vector);
bool qVectorBoolFromScriptValue(const ScriptValue& array, QVector<bool>& vector);
QVector<bool> qVectorBoolFromScriptValue(const ScriptValue& array);
ScriptValue qVectorFloatToScriptValue(ScriptEngine* engine, const QVector<float>& vector);
bool qVectorFloatFromScriptValue(const ScriptValue& array, QVector<float>& vector);
QVector<float> qVectorFloatFromScriptValue(const ScriptValue& array);
ScriptValue qVectorIntToScriptValue(ScriptEngine* engine, const QVector<uint32_t>& vector);
bool qVectorIntFromScriptValue(const ScriptValue& array, QVector<uint32_t>& vector);
ScriptValue qVectorQUuidToScriptValue(ScriptEngine* engine, const QVector<QUuid>& vector);
QVector<QUuid> qVectorQUuidFromScriptValue(const ScriptValue& array);
ScriptValue qVectorQStringToScriptValue(ScriptEngine* engine, const QVector<QString>& vector);
QVector<QString> qVectorQStringFromScriptValue(const ScriptValue& array);

ScriptValue pickRayToScriptValue(ScriptEngine* engine, const PickRay& pickRay);
bool pickRayFromScriptValue(const ScriptValue& object, PickRay& pickRay);
ScriptValue collisionToScriptValue(ScriptEngine* engine, const Collision& collision);
ScriptValue animationDetailsToScriptValue(ScriptEngine* engine, const AnimationDetails& details);
ScriptValue aaCubeToScriptValue(ScriptEngine* engine, const AACube& cube);
bool aaCubeFromScriptValue(const ScriptValue& object, AACube& cube);
ScriptValue qRectToScriptValue(ScriptEngine* engine, const QRect& rect);
bool qRectFromScriptValue(const ScriptValue& object, QRect& rect);
ScriptValue qSizeFToScriptValue(ScriptEngine* engine, const QSizeF& size);
bool qSizeFFromScriptValue(const ScriptValue& object, QSizeF& size);

bool isStringArray(const ScriptValue& value);

// The number of elements a list converter reads: real arrays only, at most MAX_SCRIPT_LIST_LENGTH;
// -1 for anything else, so a script's {length: 4e9} cannot make native code loop.
constexpr qint64 MAX_SCRIPT_LIST_LENGTH = 1 << 24;
qint64 scriptListLength(const ScriptValue& array);

template <class Container>
ScriptValue sequenceToScriptValue(ScriptEngine* engine, const Container& container) {
    ScriptValue array = engine->newArray();
    quint32 index = 0;
    for (const auto& element : container) {
        array.setProperty(index++, engine->create(qMetaTypeId<typename Container::value_type>(), &element));
    }
    return array;
}

template <class Container>
bool sequenceFromScriptValue(const ScriptValue& value, Container& container) {
    using Element = typename Container::value_type;
    const qint64 length = scriptListLength(value);
    if (length < 0) {
        return false;
    }
    const int id = qMetaTypeId<Element>();
    for (qint64 i = 0; i < length; ++i) {
        ScriptValue item = value.property(static_cast<quint32>(i));
        ScriptEnginePointer engine = item.engine();
        QVariant variant = engine ? engine->convert(item, id) : QVariant();
        if (!variant.isValid() && item.isVariant()) {
            variant = item.toVariant();
        }
        if (variant.isValid() && (variant.userType() == id || variant.convert(id))) {
            container.append(variant.template value<Element>());
        } else {
            container.append(Element());
        }
    }
    return true;
}

template <class Container>
int scriptRegisterSequenceMetaType(ScriptEngine* engine, const char* name = nullptr) {
    return scriptRegisterMetaType<Container, sequenceToScriptValue<Container>, sequenceFromScriptValue<Container>>(
        engine, name);
}

// A number that is one of E's keys.
template <typename E>
bool enumFromScriptValue(const ScriptValue& value, E& out) {
    if (!value.isNumber()) {
        QObject* object = value.toQObject();
        qCDebug(scriptengine) << "ScriptValue \"" << (object ? object->metaObject()->className() : "(no object)")
                              << "\" is not a number";
        return false;
    }
    QMetaEnum meta = QMetaEnum::fromType<E>();
    if (!meta.name()) {
        qCDebug(scriptengine) << "Invalid QMetaEnum";
        return false;
    }
    const int number = static_cast<int>(value.toInteger());
    for (int i = 0; i < meta.keyCount(); ++i) {
        if (meta.value(i) == number) {
            out = static_cast<E>(number);
            return true;
        }
    }
    qCDebug(scriptengine) << "ScriptValue has invalid value " << value.toInteger() << " for enum" << meta.name();
    return false;
}
