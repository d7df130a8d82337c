#pragma once

#include <cstdint>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "PickRay.h"
#include "RegisteredMetaTypes.h"

class ViewFrustum;

enum class CameraMode : int32_t {
    Unknown = -1,
    ThirdPerson = 0,
    FirstPersonLookAt = 1,
    FirstPerson = 2,
    Mirror = 3,
    Independent = 4,
    Entity = 5,
    LookAt = 6,
    Selfie = 7,
};
Q_DECLARE_METATYPE(CameraMode)

QString cameraModeToString(CameraMode mode);
// Exact, case-sensitive; an unknown name gives CameraMode::Unknown.
CameraMode cameraModeFromString(const QString& name);

// The user's view, scriptable as "Camera". Turning a screen point into a ray needs the display, so
// the application's camera supplies computePickRay.
class Camera : public QObject {
    Q_OBJECT
    Q_PROPERTY(glm::vec3 position READ getPosition WRITE setPosition)
    Q_PROPERTY(glm::quat orientation READ getOrientation WRITE setOrientation)
    Q_PROPERTY(QString mode READ getModeString WRITE setModeString NOTIFY modeUpdated)
    Q_PROPERTY(QVariantMap frustum READ getFrustum CONSTANT)
    Q_PROPERTY(bool captureMouse READ getCaptureMouse WRITE setCaptureMouse NOTIFY captureMouseChanged)
    Q_PROPERTY(float sensitivity READ getSensitivity WRITE setSensitivity)

public:
    static constexpr const char* MOUSE_LOOK_SETTING = "MouseLookAllowed";

    Camera();

    CameraMode getMode() const { return _mode; }
    // Announces the mode even when it is unchanged.
    void setMode(CameraMode mode);

    const glm::mat4& getTransform() const { return _transform; }
    const glm::mat4& getProjection() const { return _projection; }
    void setProjection(const glm::mat4& projection) { _projection = projection; }

    // Re-aims at the point being kept in view; run once per frame after placing the camera.
    void update();
    void loadViewFrustum(ViewFrustum& frustum) const;
    QVariantMap getFrustum() const;

public Q_SLOTS:
    QString getModeString() const;
    void setModeString(const QString& mode);

    glm::vec3 getPosition() const { return _position; }
    void setPosition(const glm::vec3& position);
    glm::quat getOrientation() const { return _orientation; }
    void setOrientation(const glm::quat& orientation);

    bool getCaptureMouse() const { return _captureMouse; }
    void setCaptureMouse(bool captureMouse);
    bool getMouseLook() const;
    void setMouseLook(bool mouseLook);
    float getSensitivity() const { return _sensitivity; }
    void setSensitivity(float sensitivity);

    virtual PickRay computePickRay(float x, float y) const = 0;

    // A target at the camera's own position has no direction and is ignored.
    void lookAt(const glm::vec3& position);
    void keepLookingAt(const glm::vec3& position);
    void stopLooking() { _isKeepLookingAt = false; }

Q_SIGNALS:
    void modeUpdated(const QString& newMode);
    void captureMouseChanged(bool newCaptureMouse);
    void mouseLookChanged(bool newMouseLook);

private:
    void recompose();

    CameraMode _mode{CameraMode::LookAt};
    glm::mat4 _transform{1.0f};
    glm::mat4 _projection;
    glm::vec3 _position{0.0f};
    glm::quat _orientation{1.0f, 0.0f, 0.0f, 0.0f};
    bool _isKeepLookingAt{false};
    glm::vec3 _lookingAt{0.0f};
    bool _captureMouse{false};
    float _sensitivity{1.0f};
};
