#include "ScriptAvatarData.h"

#include <atomic>

#include <ScriptEngine.h>
#include <ScriptEngineCast.h>
#include <ScriptValue.h>

#include "AvatarData.h"
#include "HeadData.h"

namespace {
std::atomic<bool> canViewAssetURLs{false};
} // namespace

ScriptAvatarData::ScriptAvatarData(const std::shared_ptr<AvatarData>& avatarData) : _avatarData(avatarData) {
    if (avatarData) {
        connect(avatarData.get(), &AvatarData::displayNameChanged, this, &ScriptAvatarData::displayNameChanged);
        connect(avatarData.get(), &AvatarData::sessionDisplayNameChanged, this,
                &ScriptAvatarData::sessionDisplayNameChanged);
        connect(avatarData.get(), &AvatarData::skeletonModelURLChanged, this,
                &ScriptAvatarData::skeletonModelURLChanged);
        connect(avatarData.get(), &AvatarData::lookAtSnappingChanged, this, &ScriptAvatarData::lookAtSnappingChanged);
    }
}

void ScriptAvatarData::setCanViewAssetURLs(bool allowed) {
    canViewAssetURLs = allowed;
}

// Each read holds the avatar only for its own duration.
#define WITH_AVATAR(fallback)                                                                                          \
    auto avatar = _avatarData.lock();                                                                                  \
    if (!avatar) {                                                                                                     \
        return fallback;                                                                                               \
    }

glm::vec3 ScriptAvatarData::getPosition() const {
    WITH_AVATAR(glm::vec3(0.0f));
    return avatar->getWorldPosition();
}
float ScriptAvatarData::getTargetScale() const {
    WITH_AVATAR(0.0f);
    return avatar->getTargetScale();
}
glm::vec3 ScriptAvatarData::getHandPosition() const {
    WITH_AVATAR(glm::vec3(0.0f));
    return avatar->getHandPosition();
}
float ScriptAvatarData::getBodyPitch() const {
    WITH_AVATAR(0.0f);
    return avatar->getBodyPitch();
}
float ScriptAvatarData::getBodyYaw() const {
    WITH_AVATAR(0.0f);
    return avatar->getBodyYaw();
}
float ScriptAvatarData::getBodyRoll() const {
    WITH_AVATAR(0.0f);
    return avatar->getBodyRoll();
}
glm::quat ScriptAvatarData::getOrientation() const {
    WITH_AVATAR(glm::quat());
    return avatar->getWorldOrientation();
}
glm::quat ScriptAvatarData::getHeadOrientation() const {
    WITH_AVATAR(glm::quat());
    return avatar->getHeadOrientation();
}
float ScriptAvatarData::getHeadPitch() const {
    WITH_AVATAR(0.0f);
    return avatar->getHeadPitch();
}
float ScriptAvatarData::getHeadYaw() const {
    WITH_AVATAR(0.0f);
    return avatar->getHeadYaw();
}
float ScriptAvatarData::getHeadRoll() const {
    WITH_AVATAR(0.0f);
    return avatar->getHeadRoll();
}
glm::vec3 ScriptAvatarData::getVelocity() const {
    WITH_AVATAR(glm::vec3(0.0f));
    return avatar->getWorldVelocity();
}
glm::vec3 ScriptAvatarData::getAngularVelocity() const {
    WITH_AVATAR(glm::vec3(0.0f));
    return avatar->getWorldAngularVelocity();
}
QUuid ScriptAvatarData::getSessionUUID() const {
    WITH_AVATAR(QUuid());
    return avatar->getID();
}
QString ScriptAvatarData::getDisplayName() const {
    WITH_AVATAR(QString());
    return avatar->getDisplayName();
}
QString ScriptAvatarData::getSessionDisplayName() const {
    WITH_AVATAR(QString());
    return avatar->getSessionDisplayName();
}
bool ScriptAvatarData::getIsReplicated() const {
    WITH_AVATAR(false);
    return avatar->isReplicated();
}
bool ScriptAvatarData::getLookAtSnappingEnabled() const {
    WITH_AVATAR(false);
    return avatar->getLookAtSnappingEnabled();
}
QString ScriptAvatarData::getSkeletonModelURLFromScript() const {
    WITH_AVATAR(QString());
    if (avatar->isOwnAvatar() && !avatar->isModelURLHiddenFromScript() && canViewAssetURLs) {
        return avatar->getSkeletonModelURL().toString();
    }
    return QString();
}
float ScriptAvatarData::getAudioLoudness() const {
    WITH_AVATAR(0.0f);
    return avatar->getAudioLoudness();
}
float ScriptAvatarData::getAudioAverageLoudness() const {
    WITH_AVATAR(0.0f);
    return avatar->getAudioAverageLoudness();
}
glm::mat4 ScriptAvatarData::getSensorToWorldMatrix() const {
    WITH_AVATAR(glm::mat4());
    return avatar->getSensorToWorldMatrix();
}
glm::mat4 ScriptAvatarData::getControllerLeftHandMatrix() const {
    WITH_AVATAR(glm::mat4());
    return avatar->getControllerLeftHandMatrix();
}
glm::mat4 ScriptAvatarData::getControllerRightHandMatrix() const {
    WITH_AVATAR(glm::mat4());
    return avatar->getControllerRightHandMatrix();
}
bool ScriptAvatarData::getHasPriority() const {
    WITH_AVATAR(false);
    return avatar->getHasPriority();
}
char ScriptAvatarData::getHandState() const {
    WITH_AVATAR(char(-1));
    return avatar->getHandState();
}
glm::quat ScriptAvatarData::getJointRotation(int index) const {
    WITH_AVATAR(glm::quat());
    return avatar->getJointRotation(index);
}
glm::vec3 ScriptAvatarData::getJointTranslation(int index) const {
    WITH_AVATAR(glm::vec3(0.0f));
    return avatar->getJointTranslation(index);
}
glm::quat ScriptAvatarData::getJointRotation(const QString& name) const {
    WITH_AVATAR(glm::quat());
    return avatar->getJointRotation(name);
}
glm::vec3 ScriptAvatarData::getJointTranslation(const QString& name) const {
    WITH_AVATAR(glm::vec3(0.0f));
    return avatar->getJointTranslation(name);
}
QVector<glm::quat> ScriptAvatarData::getJointRotations() const {
    WITH_AVATAR(QVector<glm::quat>());
    return avatar->getJointRotations();
}
QVector<glm::vec3> ScriptAvatarData::getJointTranslations() const {
    WITH_AVATAR(QVector<glm::vec3>());
    return avatar->getJointTranslations();
}
bool ScriptAvatarData::isJointDataValid(const QString& name) const {
    WITH_AVATAR(false);
    return avatar->isJointDataValid(name);
}
int ScriptAvatarData::getJointIndex(const QString& name) const {
    WITH_AVATAR(-1);
    return avatar->getJointIndex(name);
}
QStringList ScriptAvatarData::getJointNames() const {
    WITH_AVATAR(QStringList());
    return avatar->getJointNames();
}
glm::quat ScriptAvatarData::getAbsoluteJointRotationInObjectFrame(int index) const {
    WITH_AVATAR(glm::quat());
    return avatar->getAbsoluteJointRotationInObjectFrame(index);
}
glm::vec3 ScriptAvatarData::getAbsoluteJointTranslationInObjectFrame(int index) const {
    WITH_AVATAR(glm::vec3(0.0f));
    return avatar->getAbsoluteJointTranslationInObjectFrame(index);
}

#undef WITH_AVATAR

ScriptValue scriptAvatarDataToScriptValue(ScriptEngine* engine, ScriptAvatarData* const& in) {
    return engine->newQObject(in, ScriptEngine::ScriptOwnership);
}

bool scriptAvatarDataFromScriptValue(const ScriptValue& object, ScriptAvatarData*& out) {
    Q_UNUSED(object);
    out = nullptr;
    return false;
}

void registerScriptAvatarDataType(ScriptEngine* engine) {
    scriptRegisterMetaType<ScriptAvatarData*, scriptAvatarDataToScriptValue, scriptAvatarDataFromScriptValue>(
        engine, "ScriptAvatarData*");
}
