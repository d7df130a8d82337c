#pragma once

// The state of one avatar, own or other: placement, scale, joints, head, matrices and the
// bookkeeping of the compact record streamed to and from the avatar mixer.

#include <atomic>
#include <memory>

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QReadWriteLock>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVector>

#include <MovingAverageRate.h>
#include <SpatiallyNestable.h>
#include <ThreadSafeMat4.h>

#include "AvatarDataPacket.h"
#include "JointData.h"
#include "SkeletonJointRecord.h"

class HeadData;
class Node;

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
    Q_PROPERTY(bool lookAtSnappingEnabled READ getLookAtSnappingEnabled WRITE setLookAtSnappingEnabled NOTIFY
                   lookAtSnappingChanged)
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
    float getTargetScale() const { return _targetScale; }
    uint64_t getScaleTime() const { return _scaleTime; }
    virtual float baseEyeHeight() const { return DEFAULT_AVATAR_EYE_HEIGHT; }
    virtual bool eyeHeightIsMeasured() const { return false; }
    virtual float getEyeHeight() const { return baseEyeHeight() * _targetScale; }
    virtual float getHeight() const;
    float getDomainLimitedScale() const;
    float getDomainMinScale() const;
    float getDomainMaxScale() const;
    void setDomainMinHeight(float height);
    void setDomainMaxHeight(float height);
    float getDomainMinHeight() const { return _domainMinHeight; }
    float getDomainMaxHeight() const { return _domainMaxHeight; }

    // Joints
    virtual void setJointData(int index, const glm::quat& rotation, const glm::vec3& translation);
    virtual void setJointData(const QString& name, const glm::quat& rotation, const glm::vec3& translation);
    virtual void setJointRotation(int index, const glm::quat& rotation);
    virtual void setJointRotation(const QString& name, const glm::quat& rotation);
    virtual void setJointTranslation(int index, const glm::vec3& translation);
    virtual void setJointTranslation(const QString& name, const glm::vec3& translation);
    virtual void clearJointData(int index);
    virtual void clearJointData(const QString& name);
    virtual bool isJointDataValid(int index) const;
    virtual bool isJointDataValid(const QString& name) const;
    virtual glm::quat getJointRotation(int index) const;
    virtual glm::quat getJointRotation(const QString& name) const;
    virtual glm::vec3 getJointTranslation(int index) const;
    virtual glm::vec3 getJointTranslation(const QString& name) const;
    virtual QVector<glm::quat> getJointRotations() const;
    virtual QVector<glm::vec3> getJointTranslations() const;
    virtual void setJointRotations(const QVector<glm::quat>& rotations);
    virtual void setJointTranslations(const QVector<glm::vec3>& translations);
    virtual void clearJointsData();
    virtual int getJointIndex(const QString& name) const;
    virtual QStringList getJointNames() const;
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
    uint8_t getHandState() const { return _handState; }
    void setHandState(uint8_t state);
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
    virtual void updateAvatarEntity(const QUuid& entityID, const QByteArray& entityData) {
        Q_UNUSED(entityID);
        Q_UNUSED(entityData);
    }
    virtual void clearAvatarEntity(const QUuid& entityID, bool requiresRemovalFromTree = true) {
        removeAvatarEntityPayload(entityID, requiresRemovalFromTree);
    }
    virtual void removeAvatarEntityPayload(const QUuid& entityID, bool requiresRemovalFromTree);
    virtual AvatarEntityMap getAvatarEntityData() const { return {}; }
    virtual void setAvatarEntityData(const AvatarEntityMap& data) { Q_UNUSED(data); }
    AvatarEntityMap getAvatarEntityPayloads() const;
    QSet<QUuid> takeRemovedAvatarEntityIds();
    bool getAvatarEntitiesDirty() const { return _avatarEntitiesDirty; }
    void clearAvatarEntitiesDirty() { _avatarEntitiesDirty = false; }
    bool putGrab(const QUuid& grabID, const QByteArray& data);
    virtual void removeGrab(const QUuid& grabID);
    QMap<QUuid, QByteArray> getGrabPayloads() const;

    // Skeleton description, sent as the skeleton trait
    std::vector<SkeletonJointRecord> getSkeletonJoints() const;
    void setSkeletonJoints(const std::vector<SkeletonJointRecord>& joints);
    // Tells the traits handler, once there is one, that the skeleton trait is due.
    void markSkeletonTraitChanged() {}

    // Identity
    void setSessionUUID(const QUuid& sessionUUID);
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

public slots:
    void resetLastSent() { _lastRecordTime = 0; }

signals:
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
};
