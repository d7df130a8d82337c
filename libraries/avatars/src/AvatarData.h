#pragma once

// The state of one avatar, own or other: placement, scale, joints, head, matrices and the
// bookkeeping of the compact record streamed to and from the avatar mixer.

#include <atomic>
#include <functional>
#include <memory>

#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSet>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>
#include <QtCore/QVector>

#include <RegisteredMetaTypes.h>

#include <MovingAverageRate.h>
#include <SpatiallyNestable.h>
#include <ThreadSafeMat4.h>

#include "AvatarDataPacket.h"
#include "AvatarTraits.h"
#include "JointData.h"
#include "SkeletonJointRecord.h"

class AvatarMixerLink;
class ClientTraitsHandler;
class HeadData;
class Node;
class QJsonObject;
class Transform;

constexpr float DEFAULT_AVATAR_HEIGHT = 1.755f;
constexpr float DEFAULT_AVATAR_EYE_TO_TOP_OF_HEAD = 0.11f;
constexpr float DEFAULT_AVATAR_EYE_HEIGHT = 1.645f;
constexpr float MIN_AVATAR_SCALE = 0.005f;
constexpr float MAX_AVATAR_SCALE = 1000.0f;
constexpr float MIN_AVATAR_HEIGHT = DEFAULT_AVATAR_HEIGHT * MIN_AVATAR_SCALE;
constexpr float MAX_AVATAR_HEIGHT = DEFAULT_AVATAR_HEIGHT * MAX_AVATAR_SCALE;

// Joint indices from here up are answered from matrices, not from the model.
constexpr int FIRST_RESERVED_JOINT_INDEX = 0xFFF6;
constexpr int SENSOR_TO_WORLD_MATRIX_INDEX = 0xFFFE;
constexpr int CONTROLLER_RIGHTHAND_INDEX = 0xFFFD;
constexpr int CONTROLLER_LEFTHAND_INDEX = 0xFFFC;
constexpr int CAMERA_RELATIVE_CONTROLLER_RIGHTHAND_INDEX = 0xFFFB;
constexpr int CAMERA_RELATIVE_CONTROLLER_LEFTHAND_INDEX = 0xFFFA;
constexpr int CAMERA_MATRIX_INDEX = 0xFFF9;
constexpr int FARGRAB_RIGHTHAND_INDEX = 0xFFF8;
constexpr int FARGRAB_LEFTHAND_INDEX = 0xFFF7;
constexpr int FARGRAB_MOUSE_INDEX = 0xFFF6;

class QDataStream;

// Entity ID to packed entity payload.
using AvatarEntityMap = QMap<QUuid, QByteArray>;
constexpr int MAX_NUM_AVATAR_ENTITIES = 42;
constexpr int MAX_NUM_AVATAR_GRABS = 6;

// Names shown to users are plain text of bounded length.
constexpr int MAX_DISPLAY_NAME_LENGTH = 256;
// Identity sequence numbers wrap at 27 bits.
constexpr int32_t IDENTITY_SEQUENCE_MASK = 0x7FFFFFF;

class AvatarData : public QObject, public SpatiallyNestable {
    Q_OBJECT
    Q_PROPERTY(glm::vec3 position READ getWorldPosition WRITE scriptSetPosition)
    Q_PROPERTY(float scale READ getDomainLimitedScale WRITE setTargetScale)
    Q_PROPERTY(float density READ getDensity)
    Q_PROPERTY(glm::vec3 handPosition READ getHandPosition WRITE setHandPosition)
    Q_PROPERTY(float bodyYaw READ getBodyYaw WRITE setBodyYaw)
    Q_PROPERTY(float bodyPitch READ getBodyPitch WRITE setBodyPitch)
    Q_PROPERTY(float bodyRoll READ getBodyRoll WRITE setBodyRoll)
    Q_PROPERTY(glm::quat orientation READ getWorldOrientation WRITE scriptSetOrientation)
    Q_PROPERTY(glm::quat headOrientation READ getHeadOrientation WRITE setHeadOrientation)
    Q_PROPERTY(float headPitch READ getHeadPitch WRITE setHeadPitch)
    Q_PROPERTY(float headYaw READ getHeadYaw WRITE setHeadYaw)
    Q_PROPERTY(float headRoll READ getHeadRoll WRITE setHeadRoll)
    Q_PROPERTY(glm::vec3 velocity READ getWorldVelocity WRITE setWorldVelocity)
    Q_PROPERTY(glm::vec3 angularVelocity READ getWorldAngularVelocity WRITE setWorldAngularVelocity)
    Q_PROPERTY(float audioLoudness READ getAudioLoudness WRITE setAudioLoudness)
    Q_PROPERTY(float audioAverageLoudness READ getAudioAverageLoudness WRITE setAudioAverageLoudness)
    Q_PROPERTY(QString displayName READ getDisplayName WRITE setDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString sessionDisplayName READ getSessionDisplayName WRITE setSessionDisplayName NOTIFY
                   sessionDisplayNameChanged)
    Q_PROPERTY(bool lookAtSnappingEnabled READ getLookAtSnappingEnabled WRITE setLookAtSnappingEnabled NOTIFY
                   lookAtSnappingChanged)
    Q_PROPERTY(QString skeletonModelURL READ getSkeletonModelURLFromScript WRITE setSkeletonModelURLFromScript NOTIFY
                   skeletonModelURLChanged)
    Q_PROPERTY(QStringList jointNames READ getJointNames)
    Q_PROPERTY(QUuid sessionUUID READ getSessionUUID NOTIFY sessionUUIDChanged)
    Q_PROPERTY(glm::mat4 sensorToWorldMatrix READ getSensorToWorldMatrix)
    Q_PROPERTY(glm::mat4 controllerLeftHandMatrix READ getControllerLeftHandMatrix)
    Q_PROPERTY(glm::mat4 controllerRightHandMatrix READ getControllerRightHandMatrix)
    Q_PROPERTY(float sensorToWorldScale READ getSensorToWorldScale)
    Q_PROPERTY(bool hasPriority READ getHasPriority)
    Q_PROPERTY(bool hasScriptedBlendshapes READ getHasScriptedBlendshapes WRITE setHasScriptedBlendshapes)
    Q_PROPERTY(bool hasProceduralBlinkFaceMovement READ getHasProceduralBlinkFaceMovement WRITE
                   setHasProceduralBlinkFaceMovement)
    Q_PROPERTY(
        bool hasProceduralEyeFaceMovement READ getHasProceduralEyeFaceMovement WRITE setHasProceduralEyeFaceMovement)
    Q_PROPERTY(
        bool hasAudioEnabledFaceMovement READ getHasAudioEnabledFaceMovement WRITE setHasAudioEnabledFaceMovement)
public:
    AvatarData();
    ~AvatarData() override;

    static const QUrl& defaultFullAvatarModelUrl();

    // Placement
    virtual void scriptSetPosition(const glm::vec3& position) { setWorldPosition(position); }
    virtual void scriptSetOrientation(const glm::quat& orientation) { setWorldOrientation(orientation); }
    virtual void onOrientationSet(const glm::quat& orientation) { Q_UNUSED(orientation); }
    virtual glm::quat getOrientationOutbound() const { return getLocalOrientation(); }
    void setParentID(const QUuid& parentID) override;
    void setParentJointIndex(quint16 parentJointIndex) override;
    QString getName() const override { return QStringLiteral("Avatar:") + _displayName; }
    bool hasParent() const { return !getParentID().isNull(); }

    const glm::vec3& getGlobalPosition() const { return _globalPosition; }
    void setGlobalPosition(const glm::vec3& position);
    const glm::vec3& getReceivedPosition() const { return _receivedPosition; }
    uint64_t getGlobalPositionTime() const { return _globalPositionTime; }

    // Scale and height
    virtual void setTargetScale(float targetScale);
    uint64_t getScaleTime() const { return _scaleTime; }
    virtual float baseEyeHeight() const { return DEFAULT_AVATAR_EYE_HEIGHT; }
    virtual bool eyeHeightIsMeasured() const { return false; }
    Q_INVOKABLE virtual float getEyeHeight() const { return baseEyeHeight() * _targetScale; }
    Q_INVOKABLE virtual float getHeight() const;
    float getDomainLimitedScale() const;
    Q_INVOKABLE float getDomainMinScale() const;
    Q_INVOKABLE float getDomainMaxScale() const;
    void setDomainMinHeight(float height);
    void setDomainMaxHeight(float height);
    float getDomainMinHeight() const { return _domainMinHeight; }
    float getDomainMaxHeight() const { return _domainMaxHeight; }

    // Joints
    Q_INVOKABLE virtual void setJointData(int index, const glm::quat& rotation, const glm::vec3& translation);
    Q_INVOKABLE virtual void setJointData(const QString& name, const glm::quat& rotation, const glm::vec3& translation);
    Q_INVOKABLE virtual void setJointRotation(int index, const glm::quat& rotation);
    Q_INVOKABLE virtual void setJointRotation(const QString& name, const glm::quat& rotation);
    Q_INVOKABLE virtual void setJointTranslation(int index, const glm::vec3& translation);
    Q_INVOKABLE virtual void setJointTranslation(const QString& name, const glm::vec3& translation);
    Q_INVOKABLE virtual void clearJointData(int index);
    Q_INVOKABLE virtual void clearJointData(const QString& name);
    Q_INVOKABLE virtual bool isJointDataValid(int index) const;
    Q_INVOKABLE virtual bool isJointDataValid(const QString& name) const;
    Q_INVOKABLE virtual glm::quat getJointRotation(int index) const;
    Q_INVOKABLE virtual glm::quat getJointRotation(const QString& name) const;
    Q_INVOKABLE virtual glm::vec3 getJointTranslation(int index) const;
    Q_INVOKABLE virtual glm::vec3 getJointTranslation(const QString& name) const;
    Q_INVOKABLE virtual QVector<glm::quat> getJointRotations() const;
    Q_INVOKABLE virtual QVector<glm::vec3> getJointTranslations() const;
    Q_INVOKABLE virtual void setJointRotations(const QVector<glm::quat>& rotations);
    Q_INVOKABLE virtual void setJointTranslations(const QVector<glm::vec3>& translations);
    Q_INVOKABLE virtual void clearJointsData();
    Q_INVOKABLE virtual int getJointIndex(const QString& name) const;
    Q_INVOKABLE virtual QStringList getJointNames() const;
    QVector<JointData> getRawJointData() const;
    void setRawJointData(const QVector<JointData>& data);
    int getJointCount() const;
    static bool isReservedJointIndex(int index) { return uint32_t(index) > uint32_t(FIRST_RESERVED_JOINT_INDEX - 1); }

    // Matrices
    glm::mat4 getSensorToWorldMatrix() const { return _sensorToWorldCache.get(); }
    void setSensorToWorldMatrix(const glm::mat4& matrix);
    float getSensorToWorldScale() const;
    glm::mat4 getControllerLeftHandMatrix() const { return _leftControllerCache.get(); }
    glm::mat4 getControllerRightHandMatrix() const { return _rightControllerCache.get(); }
    ThreadSafeMat4& sensorToWorldCache() { return _sensorToWorldCache; }
    ThreadSafeMat4& leftControllerCache() { return _leftControllerCache; }
    ThreadSafeMat4& rightControllerCache() { return _rightControllerCache; }
    ThreadSafeMat4& farGrabRightCache() { return _farGrabRightCache; }
    ThreadSafeMat4& farGrabLeftCache() { return _farGrabLeftCache; }
    ThreadSafeMat4& farGrabMouseCache() { return _farGrabMouseCache; }

    // Bounding box, voice and flags carried in the record
    void setBoundingBox(const glm::vec3& dimensions, const glm::vec3& offset);
    const glm::vec3& getBoundingBoxDimensions() const { return _boundingBoxDimensions; }
    const glm::vec3& getBoundingBoxOffset() const { return _boundingBoxOffset; }
    void setAudioLoudness(float loudness);
    float getAudioLoudness() const { return _audioLoudness; }
    int getKeyState() const { return _keyFlags; }
    void setKeyState(int state);
    Q_INVOKABLE char getHandState() const { return char(_handState); }
    Q_INVOKABLE void setHandState(char state);
    bool getOtherAvatarsCollisionsEnabled() const { return _otherAvatarsCollisionsEnabled; }
    void setOtherAvatarsCollisionsEnabled(bool enabled);
    bool getHasPriority() const { return _hasPriority; }
    void setHasPriority(bool value);
    // For head and flag changes made on the head itself.
    void markAdditionalFlagsChanged();

    // Head
    HeadData* getHeadData() const { return _headData.get(); }
    void lazyInitHeadData();

    // Avatar entities and grabs. Limits apply only to new IDs; a present ID can always be replaced.
    // False when a new entity was refused because the avatar already carries the most it may.
    virtual bool putAvatarEntityPayload(const QUuid& entityID, const QByteArray& payload);
    Q_INVOKABLE virtual void updateAvatarEntity(const QUuid& entityID, const QByteArray& entityData) {
        Q_UNUSED(entityID);
        Q_UNUSED(entityData);
    }
    Q_INVOKABLE virtual void clearAvatarEntity(const QUuid& entityID, bool requiresRemovalFromTree = true) {
        removeAvatarEntityPayload(entityID, requiresRemovalFromTree);
    }
    virtual void removeAvatarEntityPayload(const QUuid& entityID, bool requiresRemovalFromTree);
    Q_INVOKABLE virtual AvatarEntityMap getAvatarEntityData() const { return {}; }
    Q_INVOKABLE virtual void setAvatarEntityData(const AvatarEntityMap& data) { Q_UNUSED(data); }
    AvatarEntityMap getAvatarEntityPayloads() const;
    QSet<QUuid> takeRemovedAvatarEntityIds();
    bool getAvatarEntitiesDirty() const { return _avatarEntitiesDirty; }
    void clearAvatarEntitiesDirty() { _avatarEntitiesDirty = false; }
    bool putGrab(const QUuid& grabID, const QByteArray& data);
    virtual void removeGrab(const QUuid& grabID);
    QMap<QUuid, QByteArray> getGrabPayloads() const;
    bool getGrabsDirty() const;
    // One fresh ID per avatar entity, for a recording that must not reuse the live IDs.
    void makeRecordingIds();
    QSet<QUuid> getRecordingAvatarEntityIds() const;
    // Everything carried as instances goes again (leaving a domain, a new mixer).
    void markAllTraitInstancesChanged();

    // Traits: the value each carries, and received values applied.
    QByteArray packSimpleTrait(AvatarTraits::TraitType traitType) const;
    // Null when the avatar has no such instance.
    QByteArray packInstanceBytes(AvatarTraits::TraitType traitType, const QUuid& instanceID) const;
    void applyTrait(AvatarTraits::TraitType traitType, const QByteArray& traitBinaryData);
    void applyTraitInstance(AvatarTraits::TraitType traitType, const QUuid& instanceID,
                            const QByteArray& traitBinaryData);
    void applyTraitInstanceDeletion(AvatarTraits::TraitType traitType, const QUuid& instanceID);
    // Only the own avatar has one; the avatar owns it.
    void setClientTraitsHandler(ClientTraitsHandler* handler);
    ClientTraitsHandler* getClientTraitsHandler() const { return _clientTraitsHandler; }

    // Skeleton description, sent as the skeleton trait
    std::vector<SkeletonJointRecord> getSkeletonJoints() const;
    void setSkeletonJoints(const std::vector<SkeletonJointRecord>& joints);
    // Tells the traits handler, when there is one, that the skeleton trait is due.
    void markSkeletonTraitChanged();

    // Identity
    Q_INVOKABLE void setSessionUUID(const QUuid& sessionUUID);
    QUuid getSessionUUID() const { return getID(); }
    const QString& getDisplayName() const { return _displayName; }
    void setDisplayName(const QString& name);
    const QString& getSessionDisplayName() const { return _sessionDisplayName; }
    void setSessionDisplayName(const QString& name);
    virtual QString getSessionDisplayNameForTransport() const { return _sessionDisplayName; }
    virtual void setSessionDisplayNameFromTransport(const QString& name) { Q_UNUSED(name); }
    bool getLookAtSnappingEnabled() const { return _lookAtSnappingEnabled; }
    void setLookAtSnappingEnabled(bool enabled);
    bool isReplicated() const { return _replicated; }
    bool isVerifyFailed() const { return _verifyFailed; }
    const QUrl& getSkeletonModelURL() const;
    virtual void setSkeletonModelURL(const QUrl& url);
    bool isIdentityDirty() const { return _identityDirty; }
    void flagIdentityDirty() { _identityDirty = true; }
    int32_t getIdentitySequence() const { return _identitySequence; }
    // Advances the sequence when the identity changed, as a send does.
    void advanceIdentitySequence();
    QByteArray writeIdentity(bool forceReplicated) const;
    // Applies one identity record when it reads whole and is newer than the last; a record cut
    // short changes nothing. The out flags are only ever set, never cleared. False when cut short.
    bool readIdentity(QDataStream& stream, bool& identityUpdated, bool& nameUpdated);
    virtual void onIdentityDataProcessed() {}

    // Replicas and smoothing, set by the avatar map and the avatar manager
    void setReplicaIndex(int index) { _replicaNumber = index; }
    int getReplicaIndex() const { return _replicaNumber; }
    void setIsClientManaged(bool value) { _clientManaged = value; }
    bool getIsClientManaged() const { return _clientManaged; }
    bool getIsNewAvatar() const { return _freshArrival; }
    void setIsNewAvatar(bool value) { _freshArrival = value; }
    QWeakPointer<Node> getOwningAvatarMixer() const { return _mixerNode; }
    void setOwningAvatarMixer(const QWeakPointer<Node>& mixer) { _mixerNode = mixer; }
    bool getHasNewJointData() const { return _newJointData; }
    void clearHasNewJointData() { _newJointData = false; }

    // The record
    virtual QByteArray toByteArrayStateful(RecordDetail detail, bool omitFace = false);
    virtual QByteArray toByteArray(RecordDetail detail, uint64_t sinceTime, const QVector<JointData>& previousJoints,
                                   RecordSendState& sendState, bool omitFace, bool cullByDistance,
                                   const glm::vec3& viewpoint, QVector<JointData>* sentJointsOut = nullptr,
                                   int sizeLimit = 0, SectionRates* outboundRates = nullptr);
    virtual void finishEncoding(bool withTolerance);
    virtual int readFromBuffer(const QByteArray& buffer);
    virtual void onOtherAvatarsCollisionsChanged() {}
    QVector<JointData> getLastSentJointData() const;
    uint64_t getLastRecordTime() const { return _lastRecordTime; }

    const SectionRates& inboundDataRates() const { return _inboundDataRates; }
    SectionRates& outboundDataRates() { return _outboundDataRates; }
    int recordsPerSecond() const;
    int bytesPerSecondReceived() const;

    // Script-facing forms of the avatar's state.
    float getDensity() const { return _density; }
    glm::vec3 getHandPosition() const;
    void setHandPosition(const glm::vec3& handPosition);
    glm::vec3 getLocalHandPosition() const { return _handPosition; }
    float getBodyYaw() const;
    void setBodyYaw(float bodyYaw);
    float getBodyPitch() const;
    void setBodyPitch(float bodyPitch);
    float getBodyRoll() const;
    void setBodyRoll(float bodyRoll);
    glm::quat getHeadOrientation();
    void setHeadOrientation(const glm::quat& orientation);
    float getHeadPitch();
    void setHeadPitch(float value);
    float getHeadYaw();
    void setHeadYaw(float value);
    float getHeadRoll();
    void setHeadRoll(float value);
    float getAudioAverageLoudness() const { return _audioAverageLoudness; }
    void setAudioAverageLoudness(float value) { _audioAverageLoudness = value; }
    // Whether the calling script may not see model URLs; the own avatar decides.
    virtual bool isModelURLHiddenFromScript() const { return false; }
    QString getSkeletonModelURLFromScript() const;
    void setSkeletonModelURLFromScript(const QString& url) { setSkeletonModelURL(QUrl(url)); }
    bool getHasScriptedBlendshapes();
    void setHasScriptedBlendshapes(bool value);
    bool getHasProceduralBlinkFaceMovement();
    void setHasProceduralBlinkFaceMovement(bool value);
    bool getHasProceduralEyeFaceMovement();
    void setHasProceduralEyeFaceMovement(bool value);
    bool getHasAudioEnabledFaceMovement();
    void setHasAudioEnabledFaceMovement(bool value);

    Q_INVOKABLE void setBlendshape(const QString& name, float value);
    Q_INVOKABLE void setForceFaceTrackerConnected(bool connected) { setHasScriptedBlendshapes(connected); }
    Q_INVOKABLE float getDataRate(const QString& rateName = QString());
    Q_INVOKABLE float getUpdateRate(const QString& rateName = QString());

    // Recording: the frame positions are stored in, and the frame form itself.
    std::shared_ptr<Transform> getRecordBasis() const { return _recordBasis; }
    // A null basis stands for where the avatar is now.
    void setRecordBasis(std::shared_ptr<Transform> basis = nullptr);
    void clearRecordBasis() { _recordBasis.reset(); }
    virtual void writeAvatarEntitiesJson(QJsonObject& root) { Q_UNUSED(root); }
    virtual AvatarEntityMap getCachedAvatarEntityData() const { return {}; }
    QJsonObject toJson() const;
    // Applies a frame; a clip is another user's data, so values that can't be a pose are skipped.
    void fromJson(const QJsonObject& json, bool applyModelUrl);
    static QByteArray encodeFrame(const AvatarData& avatar);
    static void decodeFrame(const QByteArray& frameData, AvatarData& avatar, bool applyModelUrl);

    // Written by the own avatar; read from any thread.
    void setCollisionCapsule(const QVariantMap& capsule);
    QVariantMap getCollisionCapsule() const;
    bool isCollisionCapsuleValid() const;
    // The world direction the head joint faces, levelled.
    glm::vec3 getHeadFacingDirection() const;

    // Sending: the own avatar's record and identity to the avatar mixer, through the link.
    void setAvatarMixerLink(AvatarMixerLink* link) { _mixerLink = link; }
    // The draw deciding a full update; tests fix it.
    void setRandomDraw(std::function<float()> draw) { _randomDraw = std::move(draw); }

public slots:
    // The nestable's joint accessors in the object frame, reachable from scripts.
    glm::quat getAbsoluteJointRotationInObjectFrame(int index) const override {
        return SpatiallyNestable::getAbsoluteJointRotationInObjectFrame(index);
    }
    glm::vec3 getAbsoluteJointTranslationInObjectFrame(int index) const override {
        return SpatiallyNestable::getAbsoluteJointTranslationInObjectFrame(index);
    }
    bool setAbsoluteJointRotationInObjectFrame(int index, const glm::quat& rotation) override {
        return SpatiallyNestable::setAbsoluteJointRotationInObjectFrame(index, rotation);
    }
    bool setAbsoluteJointTranslationInObjectFrame(int index, const glm::vec3& translation) override {
        return SpatiallyNestable::setAbsoluteJointTranslationInObjectFrame(index, translation);
    }
    void resetLastSent() { _lastRecordTime = 0; }
    // Bytes put on the wire, 0 when nothing was sent.
    virtual int sendAvatarDataPacket(bool sendAll = false);
    int sendIdentityPacket();
    float getTargetScale() const { return _targetScale; }

signals:
    void displayNameChanged();
    void sessionDisplayNameChanged();
    void sessionUUIDChanged();
    void lookAtSnappingChanged(bool enabled);
    void skeletonModelURLChanged();

protected:
    // Logs only when the avatar's throttle allows; true when it did.
    bool takeWarningTurn(uint64_t now);

private:
    friend class AvatarRecordReader;
    void growJoints(int index);
    int failTooSmall(const QByteArray& buffer, const char* name, int bytesLeft, uint64_t now);
    int failDiscard(const QByteArray& buffer, const char* what, uint64_t now);

    bool _replicated{false};
    float _targetScale{1.0f};
    float _domainMinHeight{MIN_AVATAR_HEIGHT};
    float _domainMaxHeight{MAX_AVATAR_HEIGHT};
    uint8_t _handState{0};
    QVector<JointData> _jointData;
    QVector<JointData> _lastSentJointData;
    mutable QReadWriteLock _jointDataLock;
    int _keyFlags{0};
    bool _newJointData{true};
    std::unique_ptr<HeadData> _headData;
    QString _displayName;
    QString _sessionDisplayName;
    QUrl _skeletonModelURL;
    bool _lookAtSnappingEnabled{true};
    bool _verifyFailed{false};
    bool _identityDirty{false};
    int32_t _identitySequence{0};
    bool _identityReceived{false};
    uint64_t _nextWarningTime{0};
    MovingAverageRate _bytesPerRecord{100};
    glm::vec3 _globalPosition{0.0f};
    glm::vec3 _receivedPosition{0.0f};
    uint64_t _globalPositionTime{0};
    uint64_t _boundingBoxTime{0};
    uint64_t _scaleTime{0};
    uint64_t _sensorToWorldTime{0};
    uint64_t _additionalFlagsTime{0};
    uint64_t _parentInfoTime{0};
    uint64_t _lastRecordTime{0};
    SectionRates _inboundDataRates;
    SectionRates _inboundUpdateRates;
    SectionRates _outboundDataRates;
    SectionRateCounter _inboundAllBytes;
    SectionRateCounter _inboundAllRecords;
    glm::vec3 _boundingBoxDimensions{0.0f};
    glm::vec3 _boundingBoxOffset{0.0f};
    ThreadSafeMat4 _sensorToWorldCache;
    ThreadSafeMat4 _leftControllerCache;
    ThreadSafeMat4 _rightControllerCache;
    ThreadSafeMat4 _farGrabRightCache;
    ThreadSafeMat4 _farGrabLeftCache;
    ThreadSafeMat4 _farGrabMouseCache;
    float _audioLoudness{0.0f};
    uint64_t _audioLoudnessTime{0};
    int32_t _replicaNumber{0};
    bool _clientManaged{false};
    bool _otherAvatarsCollisionsEnabled{true};
    bool _hasPriority{false};
    mutable QReadWriteLock _avatarEntityLock{QReadWriteLock::Recursive};
    QSet<QUuid> _removedAvatarEntityIds;
    AvatarEntityMap _avatarEntityPayloads;
    std::atomic<bool> _avatarEntitiesDirty{false};
    uint64_t _nextEntityWarningTime{0};
    mutable QReadWriteLock _grabLock{QReadWriteLock::Recursive};
    QMap<QUuid, QByteArray> _grabPayloads;
    bool _grabsDirty{false};
    mutable QReadWriteLock _skeletonLock{QReadWriteLock::Recursive};
    std::vector<SkeletonJointRecord> _skeletonJoints;
    QSet<QUuid> _recordingAvatarEntityIds;
    QWeakPointer<Node> _mixerNode;
    bool _freshArrival{true};
    ClientTraitsHandler* _clientTraitsHandler{nullptr};
    glm::vec3 _handPosition{0.0f};
    float _density{1000.0f};
    float _audioAverageLoudness{0.0f};
    AvatarMixerLink* _mixerLink{nullptr};
    std::function<float()> _randomDraw;
    std::shared_ptr<Transform> _recordBasis;
    mutable QMutex _collisionCapsuleMutex;
    QVariantMap _collisionCapsule;
    bool _collisionCapsuleValid{false};
};
