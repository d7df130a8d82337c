#pragma once

// What a script holds of another avatar: a read-only view through a weak reference, so a script
// may keep it after the avatar has gone and then reads fixed no-avatar values.

#include <memory>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>
#include <QtCore/QVector>

#include <RegisteredMetaTypes.h>

class AvatarData;
class ScriptEngine;
class ScriptValue;

class ScriptAvatarData : public QObject {
    Q_OBJECT
    Q_PROPERTY(glm::vec3 position READ getPosition)
    Q_PROPERTY(float scale READ getTargetScale)
    Q_PROPERTY(glm::vec3 handPosition READ getHandPosition)
    Q_PROPERTY(float bodyPitch READ getBodyPitch)
    Q_PROPERTY(float bodyYaw READ getBodyYaw)
    Q_PROPERTY(float bodyRoll READ getBodyRoll)
    Q_PROPERTY(glm::quat orientation READ getOrientation)
    Q_PROPERTY(glm::quat headOrientation READ getHeadOrientation)
    Q_PROPERTY(float headPitch READ getHeadPitch)
    Q_PROPERTY(float headYaw READ getHeadYaw)
    Q_PROPERTY(float headRoll READ getHeadRoll)
    Q_PROPERTY(glm::vec3 velocity READ getVelocity)
    Q_PROPERTY(glm::vec3 angularVelocity READ getAngularVelocity)
    Q_PROPERTY(QUuid sessionUUID READ getSessionUUID)
    Q_PROPERTY(QString displayName READ getDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString sessionDisplayName READ getSessionDisplayName NOTIFY sessionDisplayNameChanged)
    Q_PROPERTY(bool isReplicated READ getIsReplicated)
    Q_PROPERTY(bool lookAtSnappingEnabled READ getLookAtSnappingEnabled NOTIFY lookAtSnappingChanged)
    Q_PROPERTY(QString skeletonModelURL READ getSkeletonModelURLFromScript NOTIFY skeletonModelURLChanged)
    Q_PROPERTY(QStringList jointNames READ getJointNames)
    Q_PROPERTY(float audioLoudness READ getAudioLoudness)
    Q_PROPERTY(float audioAverageLoudness READ getAudioAverageLoudness)
    Q_PROPERTY(glm::mat4 sensorToWorldMatrix READ getSensorToWorldMatrix)
    Q_PROPERTY(glm::mat4 controllerLeftHandMatrix READ getControllerLeftHandMatrix)
    Q_PROPERTY(glm::mat4 controllerRightHandMatrix READ getControllerRightHandMatrix)
    Q_PROPERTY(bool hasPriority READ getHasPriority)

public:
    explicit ScriptAvatarData(const std::shared_ptr<AvatarData>& avatarData);

    glm::vec3 getPosition() const;
    float getTargetScale() const;
    glm::vec3 getHandPosition() const;
    float getBodyPitch() const;
    float getBodyYaw() const;
    float getBodyRoll() const;
    glm::quat getOrientation() const;
    glm::quat getHeadOrientation() const;
    float getHeadPitch() const;
    float getHeadYaw() const;
    float getHeadRoll() const;
    glm::vec3 getVelocity() const;
    glm::vec3 getAngularVelocity() const;
    QUuid getSessionUUID() const;
    QString getDisplayName() const;
    QString getSessionDisplayName() const;
    bool getIsReplicated() const;
    bool getLookAtSnappingEnabled() const;
    QString getSkeletonModelURLFromScript() const;
    float getAudioLoudness() const;
    float getAudioAverageLoudness() const;
    glm::mat4 getSensorToWorldMatrix() const;
    glm::mat4 getControllerLeftHandMatrix() const;
    glm::mat4 getControllerRightHandMatrix() const;
    bool getHasPriority() const;

    // Whether the domain lets this client see asset URLs; the node list sets it.
    static void setCanViewAssetURLs(bool allowed);

    Q_INVOKABLE char getHandState() const;
    Q_INVOKABLE glm::quat getJointRotation(int index) const;
    Q_INVOKABLE glm::vec3 getJointTranslation(int index) const;
    Q_INVOKABLE glm::quat getJointRotation(const QString& name) const;
    Q_INVOKABLE glm::vec3 getJointTranslation(const QString& name) const;
    Q_INVOKABLE QVector<glm::quat> getJointRotations() const;
    Q_INVOKABLE QVector<glm::vec3> getJointTranslations() const;
    Q_INVOKABLE bool isJointDataValid(const QString& name) const;
    Q_INVOKABLE int getJointIndex(const QString& name) const;
    Q_INVOKABLE QStringList getJointNames() const;

signals:
    void displayNameChanged();
    void sessionDisplayNameChanged();
    void skeletonModelURLChanged();
    void lookAtSnappingChanged(bool enabled);

public slots:
    glm::quat getAbsoluteJointRotationInObjectFrame(int index) const;
    glm::vec3 getAbsoluteJointTranslationInObjectFrame(int index) const;

protected:
    std::weak_ptr<AvatarData> _avatarData;
};

Q_DECLARE_METATYPE(ScriptAvatarData*)

// Views travel to scripts owned by the engine; scripts can't hand one back.
ScriptValue scriptAvatarDataToScriptValue(ScriptEngine* engine, ScriptAvatarData* const& in);
bool scriptAvatarDataFromScriptValue(const ScriptValue& object, ScriptAvatarData*& out);
void registerScriptAvatarDataType(ScriptEngine* engine);
