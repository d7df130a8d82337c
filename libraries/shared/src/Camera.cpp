#include "Camera.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "SettingHandle.h"
#include "ViewFrustum.h"

namespace camera_detail {

struct ModeName {
    CameraMode mode;
    const char* name;
};

const ModeName MODE_NAMES[] = {
    {CameraMode::ThirdPerson, "third person"}, {CameraMode::FirstPersonLookAt, "first person look at"},
    {CameraMode::FirstPerson, "first person"}, {CameraMode::Mirror, "mirror"},
    {CameraMode::Independent, "independent"},  {CameraMode::Entity, "entity"},
    {CameraMode::LookAt, "look at"},           {CameraMode::Selfie, "selfie"},
};

const int CAMERA_MODE_META_TYPE = qRegisterMetaType<CameraMode>("CameraMode");

} // namespace camera_detail

QString cameraModeToString(CameraMode mode) {
    for (const auto& entry : camera_detail::MODE_NAMES) {
        if (entry.mode == mode) {
            return QString::fromLatin1(entry.name);
        }
    }
    return QStringLiteral("unknown");
}

CameraMode cameraModeFromString(const QString& name) {
    for (const auto& entry : camera_detail::MODE_NAMES) {
        if (name == QLatin1String(entry.name)) {
            return entry.mode;
        }
    }
    return CameraMode::Unknown;
}

Camera::Camera() : _projection(glm::perspective(glm::radians(55.0f), 16.0f / 9.0f, 0.08f, 16384.0f)) {}

void Camera::setMode(CameraMode mode) {
    _mode = mode;
    Q_EMIT modeUpdated(cameraModeToString(mode));
}

QString Camera::getModeString() const {
    return cameraModeToString(_mode);
}

void Camera::setModeString(const QString& mode) {
    const CameraMode newMode = cameraModeFromString(mode);
    if (newMode != _mode) {
        _mode = newMode;
        Q_EMIT modeUpdated(cameraModeToString(newMode));
    }
}

void Camera::recompose() {
    _transform = glm::translate(glm::mat4(1.0f), _position) * glm::mat4_cast(_orientation);
}

void Camera::setPosition(const glm::vec3& position) {
    _position = position;
    recompose();
    if (_isKeepLookingAt) {
        lookAt(_lookingAt);
    }
}

void Camera::setOrientation(const glm::quat& orientation) {
    _orientation = orientation;
    recompose();
    if (_isKeepLookingAt) {
        lookAt(_lookingAt);
    }
}

void Camera::update() {
    if (_isKeepLookingAt) {
        lookAt(_lookingAt);
    }
}

void Camera::lookAt(const glm::vec3& position) {
    const glm::mat4 view = glm::lookAt(_position, position, glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::quat q = glm::quat_cast(view);
    // No direction to look along (the target is where the camera is): keep the orientation rather
    // than store a NaN one.
    if (std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z) || std::isnan(q.w)) {
        return;
    }
    // The view's inverse rotation is the camera's rotation in the world.
    _orientation = glm::quat(-q.w, q.x, q.y, q.z);
}

void Camera::keepLookingAt(const glm::vec3& position) {
    lookAt(position);
    _isKeepLookingAt = true;
    _lookingAt = position;
}

void Camera::setCaptureMouse(bool captureMouse) {
    _captureMouse = captureMouse;
    Q_EMIT captureMouseChanged(captureMouse);
}

bool Camera::getMouseLook() const {
    return Setting::Handle<bool>(MOUSE_LOOK_SETTING, false).get();
}

void Camera::setMouseLook(bool mouseLook) {
    Setting::Handle<bool>(MOUSE_LOOK_SETTING, false).set(mouseLook);
    if (!mouseLook) {
        _captureMouse = false;
        Q_EMIT captureMouseChanged(false);
    }
    Q_EMIT mouseLookChanged(mouseLook);
}

void Camera::setSensitivity(float sensitivity) {
    // A NaN fails the comparison too.
    _sensitivity = sensitivity > 0.0f ? sensitivity : 0.0f;
}

void Camera::loadViewFrustum(ViewFrustum& frustum) const {
    frustum.setProjection(_projection);
    frustum.setPosition(_position);
    frustum.setOrientation(_orientation);
    frustum.calculate();
}

QVariantMap Camera::getFrustum() const {
    ViewFrustum frustum;
    loadViewFrustum(frustum);
    QVariantMap result;
    result["position"] = QVariant::fromValue(frustum.getPosition());
    result["orientation"] = QVariant::fromValue(frustum.getOrientation());
    result["projection"] = QVariant::fromValue(frustum.getProjection());
    result["centerRadius"] = frustum.getCenterRadius();
    result["fieldOfView"] = frustum.getFieldOfView();
    result["aspectRatio"] = frustum.getAspectRatio();
    return result;
}
