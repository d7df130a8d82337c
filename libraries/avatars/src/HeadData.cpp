#include "HeadData.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <Clock.h>
#include <GLMHelpers.h>
#include <JSONHelpers.h>

#include "AvatarData.h"
#include "AvatarLogging.h"

namespace {

const QHash<QString, int>& nameToIndex() {
    static const QHash<QString, int> table = [] {
        QHash<QString, int> result;
        const QStringList& names = HeadData::blendshapeNames();
        for (int i = 0; i < names.size(); ++i) {
            result.insert(names[i], i);
        }
        return result;
    }();
    return table;
}

} // namespace

HeadData::HeadData(AvatarData* owner)
    : _owner(owner), _blendshapeCoefficients(BLENDSHAPE_COUNT, 0.0f),
      _transientBlendshapeCoefficients(BLENDSHAPE_COUNT, 0.0f), _summedBlendshapeCoefficients(BLENDSHAPE_COUNT, 0.0f) {}

const QStringList& HeadData::blendshapeNames() {
    static const QStringList names = [] {
        QStringList result{"EyeBlink_L",       "EyeBlink_R",     "EyeSquint_L",    "EyeSquint_R",
                           "EyeDown_L",        "EyeDown_R",      "EyeIn_L",        "EyeIn_R",
                           "EyeOpen_L",        "EyeOpen_R",      "EyeOut_L",       "EyeOut_R",
                           "EyeUp_L",          "EyeUp_R",        "BrowsD_L",       "BrowsD_R",
                           "BrowsU_C",         "BrowsU_L",       "BrowsU_R",       "JawFwd",
                           "JawLeft",          "JawOpen",        "JawRight",       "MouthLeft",
                           "MouthRight",       "MouthFrown_L",   "MouthFrown_R",   "MouthSmile_L",
                           "MouthSmile_R",     "MouthDimple_L",  "MouthDimple_R",  "LipsStretch_L",
                           "LipsStretch_R",    "LipsUpperClose", "LipsLowerClose", "LipsFunnel",
                           "LipsPucker",       "Puff",           "CheekSquint_L",  "CheekSquint_R",
                           "MouthClose",       "MouthUpperUp_L", "MouthUpperUp_R", "MouthLowerDown_L",
                           "MouthLowerDown_R", "MouthPress_L",   "MouthPress_R",   "MouthShrugLower",
                           "MouthShrugUpper",  "NoseSneer_L",    "NoseSneer_R",    "TongueOut"};
        for (int i = 0; i < 10; ++i) {
            result.append(QStringLiteral("UserBlendshape%1").arg(i));
        }
        return result;
    }();
    return names;
}

int HeadData::blendshapeIndex(const QString& name) {
    return nameToIndex().value(name, -1);
}

glm::quat HeadData::getRelativeOrientation() const {
    return glm::quat(glm::radians(glm::vec3(_basePitch, _baseYaw, _baseRoll)));
}

void HeadData::setRelativeOrientation(const glm::quat& orientation) {
    const glm::vec3 angles = glm::degrees(glm::eulerAngles(orientation));
    _basePitch = angles.x;
    _baseYaw = angles.y;
    _baseRoll = angles.z;
}

glm::quat HeadData::getOrientation() const {
    return _owner->getWorldOrientation() * getRelativeOrientation();
}

void HeadData::setOrientation(const glm::quat& worldOrientation) {
    const glm::quat local = glm::inverse(_owner->getWorldOrientation()) * worldOrientation;
    const glm::vec3 angles = glm::degrees(safeEulerAngles(local));
    _basePitch = angles.x;
    _baseYaw = angles.y;
    _baseRoll = angles.z;
}

void HeadData::setOrientationTurningBody(const glm::quat& worldOrientation) {
    const glm::quat body = _owner->getWorldOrientation();
    const glm::vec3 front = worldOrientation * glm::vec3(0.0f, 0.0f, -1.0f);
    const glm::vec3 f = glm::inverse(body) * front;
    const float theta = std::atan2(-f.x, -f.z);
    _owner->setWorldOrientation(body * glm::angleAxis(theta, glm::vec3(0.0f, 1.0f, 0.0f)));
    setOrientation(worldOrientation);
}

void HeadData::setLookAtPosition(const glm::vec3& position) {
    if (position != _lookAtPosition) {
        _lookAtPosition = position;
        _lookAtPositionChangedTime = microsecondsSinceEpoch();
    }
}

void HeadData::clearBlendshapeCoefficients() {
    for (float& coefficient : _blendshapeCoefficients) {
        coefficient = 0.0f;
    }
}

void HeadData::setBlendshape(const QString& name, float value) {
    int first = blendshapeIndex(name);
    int second = -1;
    if (first < 0) {
        if (name == QLatin1String("LipsUpperUp")) {
            first = 41;
        } else if (name == QLatin1String("LipsLowerDown")) {
            first = 43;
        } else if (name == QLatin1String("Sneer")) {
            first = 49;
        } else {
            return;
        }
        second = first + 1;
    }
    const int needed = std::max(first, second) + 1;
    if (_blendshapeCoefficients.size() < needed) {
        _blendshapeCoefficients.resize(needed);
    }
    if (_transientBlendshapeCoefficients.size() < needed) {
        _transientBlendshapeCoefficients.resize(needed);
    }
    _blendshapeCoefficients[first] = value;
    if (second >= 0) {
        _blendshapeCoefficients[second] = value;
    }
}

const QVector<float>& HeadData::getSummedBlendshapeCoefficients() {
    const int own = _blendshapeCoefficients.size();
    const int transient = _transientBlendshapeCoefficients.size();
    const int n = std::max(own, transient);
    if (_summedBlendshapeCoefficients.size() != n) {
        _summedBlendshapeCoefficients.resize(n);
    }
    for (int i = 0; i < n; ++i) {
        const float a = i < own ? _blendshapeCoefficients[i] : 0.0f;
        const float b = i < transient ? _transientBlendshapeCoefficients[i] : 0.0f;
        _summedBlendshapeCoefficients[i] = a + b;
    }
    return _summedBlendshapeCoefficients;
}

QJsonObject HeadData::toJson() const {
    QJsonObject head;
    QJsonObject blendshapes;
    const QStringList& names = blendshapeNames();
    const int own = _blendshapeCoefficients.size();
    const int transient = _transientBlendshapeCoefficients.size();
    for (int i = 0; i < names.size(); ++i) {
        const float value = (i < own ? _blendshapeCoefficients[i] : 0.0f) +
                            (i < transient ? _transientBlendshapeCoefficients[i] : 0.0f);
        if (value != 0.0f) {
            blendshapes.insert(names[i], value);
        }
    }
    if (!blendshapes.isEmpty()) {
        head.insert("blendShapes", blendshapes);
    }
    const glm::quat relative = getRelativeOrientation();
    if (relative != glm::quat()) {
        head.insert("rotation", writeQuatJson(relative));
    }
    if (_lookAtPosition != glm::vec3(0.0f)) {
        const glm::vec3 relativeLookAt =
            glm::inverse(_owner->getWorldOrientation()) * (_lookAtPosition - _owner->getWorldPosition());
        head.insert("lookAt", writeVec3Json(relativeLookAt));
    }
    return head;
}

void HeadData::fromJson(const QJsonObject& json) {
    if (json.contains("blendShapes")) {
        const QJsonValue value = json.value("blendShapes");
        if (value.isObject()) {
            const QJsonObject blendshapes = value.toObject();
            for (auto it = blendshapes.begin(); it != blendshapes.end(); ++it) {
                setBlendshape(it.key(), float(it.value().toDouble()));
            }
        } else {
            qCWarning(avatars) << "Unable to deserialize head json: " << value;
        }
    }
    if (json.contains("lookAt")) {
        const glm::vec3 relativeLookAt = readVec3Json(json.value("lookAt"));
        const float lengthSquared = glm::dot(relativeLookAt, relativeLookAt);
        if (lengthSquared > 0.01f && std::isfinite(lengthSquared)) {
            setLookAtPosition(_owner->getWorldPosition() + _owner->getWorldOrientation() * relativeLookAt);
        }
    }
    if (json.contains("rotation")) {
        // Written relative to the body, so read back relative to it: taking it as a world
        // orientation turned the head wrongly once the body had turned.
        const glm::quat rotation = readQuatJson(json.value("rotation"));
        const float length = glm::length(rotation);
        if (std::isfinite(length) && length > 0.0f) {
            setRelativeOrientation(rotation / length);
        }
    }
}
