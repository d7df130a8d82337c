#include "AvatarData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QtCore/QDataStream>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>

#include <Clock.h>
#include <GLMHelpers.h>
#include <JSONHelpers.h>
#include <NLPacket.h>
#include <NumericalConstants.h>
#include <PathUtils.h>
#include <SharedUtil.h>
#include <Transform.h>

#include "AvatarLogging.h"
#include "AvatarMixerLink.h"
#include "ClientTraitsHandler.h"
#include "HeadData.h"

namespace {

const char* const RESERVED_JOINT_NAMES[] = {
    "_FARGRAB_MOUSE",                        // 0xFFF6
    "_FARGRAB_LEFTHAND",                     // 0xFFF7
    "_FARGRAB_RIGHTHAND",                    // 0xFFF8
    "_CAMERA_MATRIX",                        // 0xFFF9
    "_CAMERA_RELATIVE_CONTROLLER_LEFTHAND",  // 0xFFFA
    "_CAMERA_RELATIVE_CONTROLLER_RIGHTHAND", // 0xFFFB
    "_CONTROLLER_LEFTHAND",                  // 0xFFFC
    "_CONTROLLER_RIGHTHAND",                 // 0xFFFD
    "_SENSOR_TO_WORLD_MATRIX",               // 0xFFFE
};

constexpr uint64_t WARNING_INTERVAL_USECS = 2000000;

float unscaledHeight(float eyeHeight) {
    const float height = eyeHeight + eyeHeight / DEFAULT_AVATAR_HEIGHT * DEFAULT_AVATAR_EYE_TO_TOP_OF_HEAD;
    return height <= 0.0001f ? DEFAULT_AVATAR_HEIGHT : height;
}

bool differs(const glm::quat& a, const glm::quat& b) {
    // NaN compares unequal, so it counts as a change.
    return !(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w);
}

bool isFinite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
bool isFinite(const glm::quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Unit length keeps every packed component inside its 15 bits; a degenerate one travels as the
// identity.
int packRotation(unsigned char* out, const glm::quat& rotation) {
    const float length = glm::length(rotation);
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return packQuatToSixBytes(out, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    }
    return packQuatToSixBytes(out, rotation / length);
}

float finiteOrZero(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

void writeFloat(unsigned char*& out, float value) {
    std::memcpy(out, &value, 4);
    out += 4;
}
void writeVec3(unsigned char*& out, const glm::vec3& v) {
    writeFloat(out, v.x);
    writeFloat(out, v.y);
    writeFloat(out, v.z);
}

// Reads never run past the record: every read is checked against what is left.
class RecordCursor {
public:
    RecordCursor(const QByteArray& buffer)
        : _start(reinterpret_cast<const unsigned char*>(buffer.constData())), _end(_start + buffer.size()),
          _at(_start) {}
    int left() const { return int(_end - _at); }
    int consumed() const { return int(_at - _start); }
    const unsigned char* at() const { return _at; }
    void skip(int bytes) { _at += bytes; }
    uint8_t u8() { return *_at++; }
    uint16_t u16() {
        uint16_t v = uint16_t(_at[0] | (_at[1] << 8));
        _at += 2;
        return v;
    }
    float f32() {
        float v;
        std::memcpy(&v, _at, 4);
        _at += 4;
        return v;
    }
    glm::vec3 vec3() {
        const float x = f32();
        const float y = f32();
        return glm::vec3(x, y, f32());
    }
    bool quat6(glm::quat& q) {
        const int read = unpackQuatFromSixBytes(_at, left(), q);
        _at += 6;
        return read == 6;
    }

private:
    const unsigned char* _start;
    const unsigned char* _end;
    const unsigned char* _at;
};

int countBits(const unsigned char* bits, int bytes) {
    int count = 0;
    for (int i = 0; i < bytes; ++i) {
        count += bitCountOfByte(bits[i]);
    }
    return count;
}

bool bitAt(const unsigned char* bits, int j) {
    return (bits[j >> 3] >> (j & 7)) & 1;
}

} // namespace

AvatarData::AvatarData() : QObject(nullptr), SpatiallyNestable(NestableType::Avatar, QUuid()) {
    qRegisterMetaType<QVector<JointData>>("QVector<JointData>");
}

AvatarData::~AvatarData() {
    if (_clientTraitsHandler) {
        // Its slots may be queued on its thread; let that thread delete it.
        _clientTraitsHandler->deleteLater();
    }
}

void AvatarData::setClientTraitsHandler(ClientTraitsHandler* handler) {
    if (_clientTraitsHandler && _clientTraitsHandler != handler) {
        _clientTraitsHandler->deleteLater();
    }
    _clientTraitsHandler = handler;
}

void AvatarData::markSkeletonTraitChanged() {
    if (_clientTraitsHandler) {
        _clientTraitsHandler->markTraitDirty(AvatarTraits::SkeletonTrait);
    }
}

const QUrl& AvatarData::defaultFullAvatarModelUrl() {
    static const QUrl url(PathUtils::resourcesUrl(QStringLiteral("/meshes/defaultAvatar_full.fst")));
    return url;
}

void AvatarData::setParentID(const QUuid& parentID) {
    if (parentID != getParentID()) {
        SpatiallyNestable::setParentID(parentID);
        _parentInfoTime = microsecondsSinceEpoch();
    }
}

void AvatarData::setParentJointIndex(quint16 parentJointIndex) {
    if (parentJointIndex != getParentJointIndex()) {
        SpatiallyNestable::setParentJointIndex(parentJointIndex);
        _parentInfoTime = microsecondsSinceEpoch();
    }
}

void AvatarData::setGlobalPosition(const glm::vec3& position) {
    if (position != _globalPosition) {
        _globalPosition = position;
        _globalPositionTime = microsecondsSinceEpoch();
    }
}

// ---- Scale and height

void AvatarData::setTargetScale(float targetScale) {
    const float clamped = std::clamp(targetScale, MIN_AVATAR_SCALE, MAX_AVATAR_SCALE);
    if (clamped != _targetScale) {
        _targetScale = clamped;
        _scaleTime = microsecondsSinceEpoch();
        scaleChanged();
    }
}

float AvatarData::getHeight() const {
    const float eyeHeight = getEyeHeight();
    return eyeHeight + eyeHeight / DEFAULT_AVATAR_HEIGHT * DEFAULT_AVATAR_EYE_TO_TOP_OF_HEAD;
}

float AvatarData::getDomainMinScale() const {
    return _domainMinHeight / unscaledHeight(baseEyeHeight());
}
float AvatarData::getDomainMaxScale() const {
    return _domainMaxHeight / unscaledHeight(baseEyeHeight());
}

float AvatarData::getDomainLimitedScale() const {
    if (!eyeHeightIsMeasured()) {
        return _targetScale;
    }
    return std::min(getDomainMaxScale(), std::max(getDomainMinScale(), _targetScale));
}

void AvatarData::setDomainMinHeight(float height) {
    _domainMinHeight = std::clamp(height, MIN_AVATAR_HEIGHT, MAX_AVATAR_HEIGHT);
}
void AvatarData::setDomainMaxHeight(float height) {
    _domainMaxHeight = std::clamp(height, MIN_AVATAR_HEIGHT, MAX_AVATAR_HEIGHT);
}

// ---- Joints

void AvatarData::growJoints(int index) {
    if (index >= _jointData.size()) {
        _jointData.resize(index + 1);
    }
}

void AvatarData::setJointData(int index, const glm::quat& rotation, const glm::vec3& translation) {
    if (isReservedJointIndex(index)) {
        return;
    }
    QWriteLocker locker(&_jointDataLock);
    growJoints(index);
    JointData& joint = _jointData[index];
    joint.rotation = rotation;
    joint.translation = translation;
    joint.rotationIsDefaultPose = false;
    joint.translationIsDefaultPose = false;
}

// The by-name forms resolve under the same hold of the lock; a reserved name is refused like a
// reserved index, or the list would grow past 65,000 entries.
void AvatarData::setJointData(const QString& name, const glm::quat& rotation, const glm::vec3& translation) {
    QWriteLocker locker(&_jointDataLock);
    const int index = getJointIndex(name);
    if (index < 0 || isReservedJointIndex(index)) {
        return;
    }
    growJoints(index);
    JointData& joint = _jointData[index];
    joint.rotation = rotation;
    joint.translation = translation;
    joint.rotationIsDefaultPose = false;
    joint.translationIsDefaultPose = false;
}

void AvatarData::setJointRotation(int index, const glm::quat& rotation) {
    if (isReservedJointIndex(index)) {
        return;
    }
    QWriteLocker locker(&_jointDataLock);
    growJoints(index);
    _jointData[index].rotation = rotation;
    _jointData[index].rotationIsDefaultPose = false;
}

void AvatarData::setJointRotation(const QString& name, const glm::quat& rotation) {
    QWriteLocker locker(&_jointDataLock);
    const int index = getJointIndex(name);
    if (index < 0 || isReservedJointIndex(index)) {
        return;
    }
    growJoints(index);
    _jointData[index].rotation = rotation;
    _jointData[index].rotationIsDefaultPose = false;
}

void AvatarData::setJointTranslation(int index, const glm::vec3& translation) {
    if (isReservedJointIndex(index)) {
        return;
    }
    QWriteLocker locker(&_jointDataLock);
    growJoints(index);
    _jointData[index].translation = translation;
    _jointData[index].translationIsDefaultPose = false;
}

void AvatarData::setJointTranslation(const QString& name, const glm::vec3& translation) {
    QWriteLocker locker(&_jointDataLock);
    const int index = getJointIndex(name);
    if (index < 0 || isReservedJointIndex(index)) {
        return;
    }
    growJoints(index);
    _jointData[index].translation = translation;
    _jointData[index].translationIsDefaultPose = false;
}

void AvatarData::clearJointData(int index) {
    if (isReservedJointIndex(index)) {
        return;
    }
    QWriteLocker locker(&_jointDataLock);
    growJoints(index);
    _jointData[index] = JointData();
}

void AvatarData::clearJointData(const QString& name) {
    QWriteLocker locker(&_jointDataLock);
    const int index = getJointIndex(name);
    if (index < 0 || isReservedJointIndex(index)) {
        return;
    }
    growJoints(index);
    _jointData[index] = JointData();
}

bool AvatarData::isJointDataValid(int index) const {
    switch (index) {
    case FARGRAB_MOUSE_INDEX:
        return _farGrabMouseCache.isValid();
    case FARGRAB_LEFTHAND_INDEX:
        return _farGrabLeftCache.isValid();
    case FARGRAB_RIGHTHAND_INDEX:
        return _farGrabRightCache.isValid();
    default:
        break;
    }
    if (isReservedJointIndex(index)) {
        return false;
    }
    QReadLocker locker(&_jointDataLock);
    return index < _jointData.size();
}

bool AvatarData::isJointDataValid(const QString& name) const {
    QReadLocker locker(&_jointDataLock);
    const int index = getJointIndex(name);
    return index >= 0 && index < _jointData.size();
}

glm::quat AvatarData::getJointRotation(int index) const {
    switch (index) {
    case FARGRAB_MOUSE_INDEX:
        return extractRotationFromMatrix(_farGrabMouseCache.get(), false);
    case FARGRAB_LEFTHAND_INDEX:
        return extractRotationFromMatrix(_farGrabLeftCache.get(), false);
    case FARGRAB_RIGHTHAND_INDEX:
        return extractRotationFromMatrix(_farGrabRightCache.get(), false);
    default:
        break;
    }
    if (isReservedJointIndex(index)) {
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    QReadLocker locker(&_jointDataLock);
    return index < _jointData.size() ? _jointData[index].rotation : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

glm::quat AvatarData::getJointRotation(const QString& name) const {
    const int index = getJointIndex(name);
    return index < 0 ? glm::quat(1.0f, 0.0f, 0.0f, 0.0f) : getJointRotation(index);
}

glm::vec3 AvatarData::getJointTranslation(int index) const {
    switch (index) {
    case FARGRAB_MOUSE_INDEX:
        return extractTranslationFromMatrix(_farGrabMouseCache.get());
    case FARGRAB_LEFTHAND_INDEX:
        return extractTranslationFromMatrix(_farGrabLeftCache.get());
    case FARGRAB_RIGHTHAND_INDEX:
        return extractTranslationFromMatrix(_farGrabRightCache.get());
    default:
        break;
    }
    if (isReservedJointIndex(index)) {
        return glm::vec3(0.0f);
    }
    QReadLocker locker(&_jointDataLock);
    return index < _jointData.size() ? _jointData[index].translation : glm::vec3(0.0f);
}

glm::vec3 AvatarData::getJointTranslation(const QString& name) const {
    const int index = getJointIndex(name);
    return index < 0 ? glm::vec3(0.0f) : getJointTranslation(index);
}

// Copied under the read lock on the caller's thread: the lock already makes this safe, and a
// blocking hop to the avatar's thread could wait forever once that thread stops at shutdown.
QVector<glm::quat> AvatarData::getJointRotations() const {
    QReadLocker locker(&_jointDataLock);
    QVector<glm::quat> rotations;
    rotations.reserve(_jointData.size());
    for (const JointData& joint : _jointData) {
        rotations.push_back(joint.rotation);
    }
    return rotations;
}

QVector<glm::vec3> AvatarData::getJointTranslations() const {
    QReadLocker locker(&_jointDataLock);
    QVector<glm::vec3> translations;
    translations.reserve(_jointData.size());
    for (const JointData& joint : _jointData) {
        translations.push_back(joint.translation);
    }
    return translations;
}

void AvatarData::setJointRotations(const QVector<glm::quat>& rotations) {
    QWriteLocker locker(&_jointDataLock);
    if (_jointData.size() < rotations.size()) {
        _jointData.resize(rotations.size());
    }
    for (int i = 0; i < rotations.size(); ++i) {
        _jointData[i].rotation = rotations[i];
        _jointData[i].rotationIsDefaultPose = false;
    }
}

void AvatarData::setJointTranslations(const QVector<glm::vec3>& translations) {
    QWriteLocker locker(&_jointDataLock);
    if (_jointData.size() < translations.size()) {
        _jointData.resize(translations.size());
    }
    for (int i = 0; i < translations.size(); ++i) {
        _jointData[i].translation = translations[i];
        _jointData[i].translationIsDefaultPose = false;
    }
}

void AvatarData::clearJointsData() {
    QWriteLocker locker(&_jointDataLock);
    _jointData = QVector<JointData>(_jointData.size());
}

int AvatarData::getJointIndex(const QString& name) const {
    if (!name.startsWith(QLatin1Char('_'))) {
        return -1;
    }
    for (int i = 0; i < int(std::size(RESERVED_JOINT_NAMES)); ++i) {
        if (name == QLatin1String(RESERVED_JOINT_NAMES[i])) {
            return FIRST_RESERVED_JOINT_INDEX + i;
        }
    }
    return -1;
}

QStringList AvatarData::getJointNames() const {
    return {};
}

QVector<JointData> AvatarData::getRawJointData() const {
    QReadLocker locker(&_jointDataLock);
    return _jointData;
}

void AvatarData::setRawJointData(const QVector<JointData>& data) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, data] { setRawJointData(data); }, Qt::QueuedConnection);
        return;
    }
    QWriteLocker locker(&_jointDataLock);
    _jointData = data;
}

int AvatarData::getJointCount() const {
    QReadLocker locker(&_jointDataLock);
    return _jointData.size();
}

QVector<JointData> AvatarData::getLastSentJointData() const {
    QReadLocker locker(&_jointDataLock);
    return _lastSentJointData;
}

// ---- Matrices and record fields

void AvatarData::setSensorToWorldMatrix(const glm::mat4& matrix) {
    if (matrix != _sensorToWorldCache.get()) {
        _sensorToWorldTime = microsecondsSinceEpoch();
    }
    _sensorToWorldCache.set(matrix);
}

float AvatarData::getSensorToWorldScale() const {
    const glm::vec3 scale = extractScaleFromMatrix(_sensorToWorldCache.get());
    return (scale.x + scale.y + scale.z) / 3.0f;
}

void AvatarData::setBoundingBox(const glm::vec3& dimensions, const glm::vec3& offset) {
    if (dimensions != _boundingBoxDimensions || offset != _boundingBoxOffset) {
        _boundingBoxDimensions = dimensions;
        _boundingBoxOffset = offset;
        _boundingBoxTime = microsecondsSinceEpoch();
    }
}

void AvatarData::setAudioLoudness(float loudness) {
    if (loudness != _audioLoudness) {
        _audioLoudnessTime = microsecondsSinceEpoch();
    }
    _audioLoudness = loudness;
}

void AvatarData::markAdditionalFlagsChanged() {
    _additionalFlagsTime = microsecondsSinceEpoch();
}

void AvatarData::setKeyState(int state) {
    if (state != _keyFlags) {
        _keyFlags = state;
        markAdditionalFlagsChanged();
    }
}

void AvatarData::setHandState(char state) {
    if (uint8_t(state) != _handState) {
        _handState = uint8_t(state);
        markAdditionalFlagsChanged();
    }
}

void AvatarData::setOtherAvatarsCollisionsEnabled(bool enabled) {
    if (enabled != _otherAvatarsCollisionsEnabled) {
        _otherAvatarsCollisionsEnabled = enabled;
        markAdditionalFlagsChanged();
    }
}

void AvatarData::setHasPriority(bool value) {
    if (value != _hasPriority) {
        _hasPriority = value;
        markAdditionalFlagsChanged();
    }
}

bool AvatarData::putAvatarEntityPayload(const QUuid& entityID, const QByteArray& payload) {
    {
        QWriteLocker locker(&_avatarEntityLock);
        if (!_avatarEntityPayloads.contains(entityID) && _avatarEntityPayloads.size() >= MAX_NUM_AVATAR_ENTITIES) {
            // Dropping it silently left the user wondering where the entity went.
            const uint64_t now = microsecondsSinceEpoch();
            if (now > _nextEntityWarningTime) {
                _nextEntityWarningTime = now + WARNING_INTERVAL_USECS;
                qCWarning(avatars) << "Can't create more avatar entities on avatar, limit reached.";
            }
            return false;
        }
        _avatarEntityPayloads.insert(entityID, payload);
    }
    _avatarEntitiesDirty = true;
    if (_clientTraitsHandler) {
        _clientTraitsHandler->markInstanceDirty(AvatarTraits::AvatarEntityTrait, entityID);
    }
    return true;
}

void AvatarData::removeAvatarEntityPayload(const QUuid& entityID, bool requiresRemovalFromTree) {
    Q_UNUSED(requiresRemovalFromTree);
    bool removed = false;
    {
        QWriteLocker locker(&_avatarEntityLock);
        removed = _avatarEntityPayloads.remove(entityID) > 0;
        _removedAvatarEntityIds.insert(entityID);
    }
    _avatarEntitiesDirty = true;
    if (removed && _clientTraitsHandler) {
        _clientTraitsHandler->markInstanceRemoved(AvatarTraits::AvatarEntityTrait, entityID);
    }
}

void AvatarData::makeRecordingIds() {
    QWriteLocker locker(&_avatarEntityLock);
    _recordingAvatarEntityIds.clear();
    for (int i = 0; i < _avatarEntityPayloads.size(); ++i) {
        _recordingAvatarEntityIds.insert(QUuid::createUuid());
    }
}

QSet<QUuid> AvatarData::getRecordingAvatarEntityIds() const {
    QReadLocker locker(&_avatarEntityLock);
    return _recordingAvatarEntityIds;
}

void AvatarData::markAllTraitInstancesChanged() {
    if (!_clientTraitsHandler) {
        return;
    }
    const QList<QUuid> entityIDs = getAvatarEntityPayloads().keys();
    const QList<QUuid> grabIDs = getGrabPayloads().keys();
    for (const QUuid& id : entityIDs) {
        _clientTraitsHandler->markInstanceDirty(AvatarTraits::AvatarEntityTrait, id);
    }
    for (const QUuid& id : grabIDs) {
        _clientTraitsHandler->markInstanceDirty(AvatarTraits::GrabTrait, id);
    }
}

QByteArray AvatarData::packSimpleTrait(AvatarTraits::TraitType traitType) const {
    if (traitType == AvatarTraits::ModelUrlTrait) {
        const QUrl& url = _skeletonModelURL;
        if (url.scheme() == QLatin1String("file") || url.scheme() == QLatin1String("qrc")) {
            return QByteArray("");
        }
        return url.toEncoded();
    }
    if (traitType == AvatarTraits::SkeletonTrait) {
        return SkeletonData::pack(getSkeletonJoints());
    }
    return QByteArray("");
}

QByteArray AvatarData::packInstanceBytes(AvatarTraits::TraitType traitType, const QUuid& instanceID) const {
    if (traitType == AvatarTraits::AvatarEntityTrait) {
        QReadLocker locker(&_avatarEntityLock);
        auto found = _avatarEntityPayloads.constFind(instanceID);
        return found == _avatarEntityPayloads.constEnd() ? QByteArray() : found.value();
    }
    if (traitType == AvatarTraits::GrabTrait) {
        QReadLocker locker(&_grabLock);
        auto found = _grabPayloads.constFind(instanceID);
        return found == _grabPayloads.constEnd() ? QByteArray() : found.value();
    }
    return QByteArray("");
}

void AvatarData::applyTrait(AvatarTraits::TraitType traitType, const QByteArray& traitBinaryData) {
    if (traitType == AvatarTraits::ModelUrlTrait) {
        setSkeletonModelURL(QUrl::fromEncoded(traitBinaryData));
    } else if (traitType == AvatarTraits::SkeletonTrait) {
        unpackSkeletonData(*this, traitBinaryData);
    }
}

void AvatarData::applyTraitInstance(AvatarTraits::TraitType traitType, const QUuid& instanceID,
                                    const QByteArray& traitBinaryData) {
    if (traitType == AvatarTraits::AvatarEntityTrait) {
        putAvatarEntityPayload(instanceID, traitBinaryData);
    } else if (traitType == AvatarTraits::GrabTrait) {
        putGrab(instanceID, traitBinaryData);
    }
}

void AvatarData::applyTraitInstanceDeletion(AvatarTraits::TraitType traitType, const QUuid& instanceID) {
    if (traitType == AvatarTraits::AvatarEntityTrait) {
        removeAvatarEntityPayload(instanceID, true);
    } else if (traitType == AvatarTraits::GrabTrait) {
        removeGrab(instanceID);
    }
}

AvatarEntityMap AvatarData::getAvatarEntityPayloads() const {
    QReadLocker locker(&_avatarEntityLock);
    return _avatarEntityPayloads;
}

QSet<QUuid> AvatarData::takeRemovedAvatarEntityIds() {
    QWriteLocker locker(&_avatarEntityLock);
    QSet<QUuid> removed;
    removed.swap(_removedAvatarEntityIds);
    return removed;
}

bool AvatarData::putGrab(const QUuid& grabID, const QByteArray& data) {
    QWriteLocker locker(&_grabLock);
    auto found = _grabPayloads.find(grabID);
    if (found == _grabPayloads.end()) {
        if (_grabPayloads.size() >= MAX_NUM_AVATAR_GRABS) {
            qCWarning(avatars) << "Can't create more grabs on avatar, limit reached.";
            return false;
        }
        _grabPayloads.insert(grabID, data);
    } else if (found.value() != data) {
        found.value() = data;
    } else {
        return false;
    }
    _grabsDirty = true;
    return true;
}

void AvatarData::removeGrab(const QUuid& grabID) {
    QWriteLocker locker(&_grabLock);
    if (_grabPayloads.remove(grabID) > 0) {
        _grabsDirty = true;
    }
}

bool AvatarData::getGrabsDirty() const {
    QReadLocker locker(&_grabLock);
    return _grabsDirty;
}

QMap<QUuid, QByteArray> AvatarData::getGrabPayloads() const {
    QReadLocker locker(&_grabLock);
    return _grabPayloads;
}

std::vector<SkeletonJointRecord> AvatarData::getSkeletonJoints() const {
    QReadLocker locker(&_skeletonLock);
    return _skeletonJoints;
}

void AvatarData::setSkeletonJoints(const std::vector<SkeletonJointRecord>& joints) {
    QWriteLocker locker(&_skeletonLock);
    _skeletonJoints = joints;
}

void AvatarData::lazyInitHeadData() {
    if (!_headData) {
        _headData = std::make_unique<HeadData>(this);
    }
}

void AvatarData::setSessionUUID(const QUuid& sessionUUID) {
    if (sessionUUID != getID()) {
        setID(sessionUUID.isNull() ? selfAvatarId : sessionUUID);
        emit sessionUUIDChanged();
    }
}

void AvatarData::setDisplayName(const QString& name) {
    _displayName = name.left(MAX_DISPLAY_NAME_LENGTH);
    _sessionDisplayName.clear();
    qCDebug(avatars) << "Changing display name for avatar to" << _displayName;
    _identityDirty = true;
}

void AvatarData::setSessionDisplayName(const QString& name) {
    _sessionDisplayName = name.left(MAX_DISPLAY_NAME_LENGTH);
    _identityDirty = true;
}

void AvatarData::setLookAtSnappingEnabled(bool enabled) {
    if (enabled != _lookAtSnappingEnabled) {
        _lookAtSnappingEnabled = enabled;
        _identityDirty = true;
        emit lookAtSnappingChanged(enabled);
    }
}

const QUrl& AvatarData::getSkeletonModelURL() const {
    static const QUrl verifyFailedUrl(PathUtils::resourcesUrl(QStringLiteral("/meshes/verifyFailed.fst")));
    return _verifyFailed ? verifyFailedUrl : _skeletonModelURL;
}

void AvatarData::setSkeletonModelURL(const QUrl& url) {
    if (url.isEmpty()) {
        qCDebug(avatars) << "AvatarData::setSkeletonModelURL"
                         << "caller called with empty URL.";
    }
    const QUrl wanted = url.isEmpty() ? defaultFullAvatarModelUrl() : url;
    if (wanted == _skeletonModelURL) {
        return;
    }
    _skeletonModelURL = wanted;
    if (_clientTraitsHandler) {
        _clientTraitsHandler->markTraitDirty(AvatarTraits::ModelUrlTrait);
    }
    emit skeletonModelURLChanged();
}

void AvatarData::advanceIdentitySequence() {
    if (_identityDirty) {
        _identitySequence = (_identitySequence + 1) & IDENTITY_SEQUENCE_MASK;
    }
}

QByteArray AvatarData::writeIdentity(bool forceReplicated) const {
    QByteArray record;
    QDataStream stream(&record, QIODevice::Append);
    const qint32 flags =
        ((_replicated || forceReplicated) ? 1 : 0) + (_lookAtSnappingEnabled ? 2 : 0) + (_verifyFailed ? 4 : 0);
    stream << getSessionUUID() << qint32(_identitySequence) << _displayName << getSessionDisplayNameForTransport()
           << flags;
    return record;
}

bool AvatarData::readIdentity(QDataStream& stream, bool& identityUpdated, bool& nameUpdated) {
    QUuid sessionId;
    qint32 incoming = 0;
    QString displayName;
    QString sessionDisplayName;
    qint32 flags = 0;
    stream >> sessionId >> incoming >> displayName >> sessionDisplayName >> flags;
    if (stream.status() != QDataStream::Ok) {
        return false;
    }
    incoming = std::clamp(incoming, 0, IDENTITY_SEQUENCE_MASK);
    if (!_identityReceived) {
        _identitySequence = incoming == 0 ? 0x7FFFFFD : incoming - 1;
        _identityReceived = true;
        qCDebug(avatars) << "Processing first identity packet for" << sessionId << "-" << incoming;
    }
    const int64_t difference = int64_t(incoming) - int64_t(_identitySequence);
    const int64_t half = 0x3FFFFFF;
    const bool newer = (std::llabs(difference) < half && incoming > _identitySequence) ||
                       (std::llabs(difference) >= half && _identitySequence > incoming);
    if (newer) {
        _identitySequence = incoming;
        displayName.truncate(MAX_DISPLAY_NAME_LENGTH);
        sessionDisplayName.truncate(MAX_DISPLAY_NAME_LENGTH);
        if (displayName != _displayName) {
            _displayName = displayName;
            identityUpdated = true;
            nameUpdated = true;
        }
        setSessionDisplayNameFromTransport(sessionDisplayName);
        const bool replicated = flags & 1;
        if (replicated != _replicated) {
            _replicated = replicated;
            identityUpdated = true;
        }
        const bool lookAtSnapping = flags & 2;
        if (lookAtSnapping != _lookAtSnappingEnabled) {
            setProperty("lookAtSnappingEnabled", lookAtSnapping);
            identityUpdated = true;
        }
        const bool verifyFailed = flags & 4;
        if (verifyFailed != _verifyFailed) {
            _verifyFailed = verifyFailed;
            identityUpdated = true;
            setSkeletonModelURL(_skeletonModelURL);
            if (verifyFailed) {
                qCDebug(avatars) << "Avatar" << _sessionDisplayName << "marked as VERIFY-FAILED";
            }
        }
    }
    onIdentityDataProcessed();
    return true;
}

int AvatarData::recordsPerSecond() const {
    const float interval = _bytesPerRecord.getEstimatedInterval();
    return interval > 0.0f ? int(std::lround(1.0f / interval)) : 0;
}

int AvatarData::bytesPerSecondReceived() const {
    const float interval = _bytesPerRecord.getEstimatedInterval();
    return interval > 0.0f ? int(std::lround(_bytesPerRecord.getAverage() / interval)) : 0;
}

// ---- The record writer

QByteArray AvatarData::toByteArrayStateful(RecordDetail detail, bool omitFace) {
    const uint64_t sinceTime = _lastRecordTime;
    _lastRecordTime = microsecondsSinceEpoch();
    QVector<JointData> lastSent;
    {
        QWriteLocker locker(&_jointDataLock);
        _lastSentJointData.resize(_jointData.size());
        lastSent = _lastSentJointData;
    }
    RecordSendState sendState;
    return toByteArray(detail, sinceTime, lastSent, sendState, omitFace, false, glm::vec3(0.0f), nullptr, 0,
                       &_outboundDataRates);
}

QByteArray AvatarData::toByteArray(RecordDetail detail, uint64_t sinceTime, const QVector<JointData>& previousJoints,
                                   RecordSendState& sendState, bool omitFace, bool cullByDistance,
                                   const glm::vec3& viewpoint, QVector<JointData>* sentJointsOut, int sizeLimit,
                                   SectionRates* outboundRates) {
    using namespace AvatarDataPacket;
    lazyInitHeadData();
    if (sizeLimit != 0 && sizeLimit < MIN_SIZE_LIMIT) {
        qCWarning(avatars) << "AvatarData::toByteArray size limit below" << MIN_SIZE_LIMIT << ":" << sizeLimit;
        return QByteArray();
    }

    const QUuid sessionId = getSessionUUID();
    if (detail == RecordDetail::HeaderOnly) {
        sendState.pendingSections = 0;
        QByteArray header;
        if (sendState.includeSessionId) {
            header = sessionId.toRfc4122();
        }
        header.append(2, '\0');
        return header;
    }

    const bool sendAll = detail == RecordDetail::SendEverything;
    HasFlags requested = 0;
    if (sendState.pendingSections != 0) {
        requested = sendState.pendingSections;
        if (requested & FarGrabJoints) {
            requested |= JointDataSection;
        }
    } else if (detail == RecordDetail::PositionAndLoudness) {
        requested = GlobalPosition | AudioLoudness;
        sendState.nextRotationJoint = 0;
        sendState.nextTranslationJoint = 0;
    } else {
        const uint64_t since = sinceTime;
        auto changedAtOrAfter = [&](uint64_t time) { return sendAll || time >= since; };
        requested = GlobalPosition;
        if (sendAll || getRotationChangedTime() > since) {
            requested |= Orientation;
        }
        if (changedAtOrAfter(_boundingBoxTime))
            requested |= BoundingBox;
        if (changedAtOrAfter(_scaleTime))
            requested |= Scale;
        if (changedAtOrAfter(_headData->getLookAtPositionChangedTime()))
            requested |= LookAtPosition;
        if (changedAtOrAfter(_audioLoudnessTime))
            requested |= AudioLoudness;
        if (changedAtOrAfter(_sensorToWorldTime))
            requested |= SensorToWorldMatrix;
        if (changedAtOrAfter(_additionalFlagsTime))
            requested |= AdditionalFlags;
        if (changedAtOrAfter(_parentInfoTime))
            requested |= ParentInfo;
        if (hasParent() && (sendAll || getTranslationChangedTime() > since || _parentInfoTime >= since)) {
            requested |= LocalPosition;
        }
        if (_leftControllerCache.isValid() || _rightControllerCache.isValid()) {
            requested |= HandControllers;
        }
        if (!omitFace && (_headData->getHasScriptedBlendshapes() || _headData->getHasInputDrivenBlendshapes())) {
            requested |= FaceTracker;
        }
        if (detail != RecordDetail::MinimumData) {
            requested |= JointDataSection | JointDefaultPoseFlags | FarGrabJoints;
        }
        sendState.pendingSections = requested;
        sendState.nextRotationJoint = 0;
        sendState.nextTranslationJoint = 0;
    }

    glm::mat4 farGrabLeft(1.0f), farGrabRight(1.0f), farGrabMouse(1.0f);
    if (requested & FarGrabJoints) {
        bool anyValid = false;
        auto readFarGrab = [&anyValid](const ThreadSafeMat4& cache, glm::mat4& out) {
            if (cache.isValid()) {
                out = cache.get();
                anyValid = true;
            }
        };
        readFarGrab(_farGrabLeftCache, farGrabLeft);
        readFarGrab(_farGrabRightCache, farGrabRight);
        readFarGrab(_farGrabMouseCache, farGrabMouse);
        if (!anyValid) {
            requested &= HasFlags(~FarGrabJoints);
        }
    }
    QUuid parentId;
    if (requested & (AdditionalFlags | ParentInfo)) {
        parentId = getParentID();
    }

    QVector<JointData> jointsCopy;
    if (requested & (JointDataSection | JointDefaultPoseFlags)) {
        QReadLocker locker(&_jointDataLock);
        jointsCopy = _jointData;
    }
    // Read through a const view: indexing the shared copy must not detach it into a deep copy.
    const QVector<JointData>& joints = jointsCopy;
    const int jointCount = std::min(joints.size(), MAX_WIRE_COUNT);
    const QVector<float>& coefficients = _headData->getBlendshapeCoefficients();
    const int coefficientCount = std::min(coefficients.size(), MAX_WIRE_COUNT);

    const int reserved = maxRecordSize(jointCount, coefficientCount);
    QByteArray buffer(reserved, '\0');
    unsigned char* const start = reinterpret_cast<unsigned char*>(buffer.data());
    const unsigned char* const limit = start + (sizeLimit == 0 ? reserved : std::min(sizeLimit, reserved));
    unsigned char* out = start;
    if (sendState.includeSessionId) {
        const QByteArray id = sessionId.toRfc4122();
        std::memcpy(out, id.constData(), SESSION_ID_SIZE);
        out += SESSION_ID_SIZE;
    }
    unsigned char* const maskSlot = out;
    out += HAS_FLAGS_SIZE;
    HasFlags written = 0;

    auto left = [&]() { return int(limit - out); };
    const uint64_t rateTime = outboundRates ? microsecondsSinceEpoch() : 0;
    auto count = [&](RateSlot slot, int bytes) {
        if (outboundRates) {
            (*outboundRates)[slot].increment(uint64_t(bytes), rateTime);
        }
    };
    // Writes a fixed-size section when it fits; a section that does not fit stays pending.
    auto fixedSection = [&](Section bit, auto&& body) {
        const SectionInfo& info = section(bit);
        if (!(requested & bit) || left() < info.size) {
            return;
        }
        unsigned char* before = out;
        body();
        written |= bit;
        count(info.rate, int(out - before));
    };

    fixedSection(GlobalPosition, [&] { writeVec3(out, _globalPosition); });
    fixedSection(BoundingBox, [&] {
        writeVec3(out, _boundingBoxDimensions);
        writeVec3(out, _boundingBoxOffset);
    });
    fixedSection(Orientation, [&] { out += packRotation(out, getOrientationOutbound()); });
    fixedSection(Scale, [&] { out += packTwoRangeValueToTwoBytes(out, getDomainLimitedScale()); });
    fixedSection(LookAtPosition, [&] { writeVec3(out, _headData->getLookAtPosition()); });
    fixedSection(AudioLoudness, [&] { *out++ = packLoudness(_audioLoudness); });
    fixedSection(SensorToWorldMatrix, [&] {
        const glm::mat4 matrix = _sensorToWorldCache.get();
        out += packRotation(out, extractRotationFromScaledMatrix(matrix));
        out += packFixedPointFloat(out, extractScaleFromMatrix(matrix).x, SENSOR_TO_WORLD_SCALE_RADIX);
        writeVec3(out, extractTranslationFromMatrix(matrix));
    });
    fixedSection(AdditionalFlags, [&] {
        HasFlags flags = HasFlags(((_keyFlags & 3) << KEY_STATE_SHIFT) | ((_handState & 3) << HAND_STATE_SHIFT));
        if (_headData->getHasScriptedBlendshapes() || _headData->getHasInputDrivenBlendshapes()) {
            flags |= HAS_SCRIPTED_BLENDSHAPES;
        }
        if (_headData->isProceduralAnimationActive(HeadData::ProceduralSaccade))
            flags |= PROCEDURAL_SACCADE;
        if (!parentId.isNull())
            flags |= HAS_PARENT;
        if (_handState & 4)
            flags |= HAND_STATE_FINGER_POINTING;
        if (_headData->isProceduralAnimationActive(HeadData::AudioEnabledFaceMovement)) {
            flags |= AUDIO_ENABLED_FACE_MOVEMENT;
        }
        if (_headData->isProceduralAnimationActive(HeadData::ProceduralEyeFaceMovement)) {
            flags |= PROCEDURAL_EYE_FACE_MOVEMENT;
        }
        if (_headData->isProceduralAnimationActive(HeadData::ProceduralBlinkFaceMovement)) {
            flags |= PROCEDURAL_BLINK_FACE_MOVEMENT;
        }
        if (_otherAvatarsCollisionsEnabled)
            flags |= COLLIDE_WITH_OTHER_AVATARS;
        if (_hasPriority)
            flags |= HAS_HERO_PRIORITY;
        out[0] = uint8_t(flags & 0xff);
        out[1] = uint8_t(flags >> 8);
        out += 2;
    });
    fixedSection(ParentInfo, [&] {
        const QByteArray id = parentId.toRfc4122();
        std::memcpy(out, id.constData(), SESSION_ID_SIZE);
        out += SESSION_ID_SIZE;
        const quint16 joint = getParentJointIndex();
        out[0] = uint8_t(joint & 0xff);
        out[1] = uint8_t(joint >> 8);
        out += 2;
    });
    fixedSection(LocalPosition, [&] { writeVec3(out, getLocalPosition()); });
    fixedSection(HandControllers, [&] {
        for (const ThreadSafeMat4* cache : {&_leftControllerCache, &_rightControllerCache}) {
            Transform transform;
            transform.setFromMatrix(cache->get());
            out += packRotation(out, transform.getRotation());
            out += packFixedPointVec3(out, transform.getTranslation(), HAND_CONTROLLER_RADIX);
        }
    });
    if ((requested & FaceTracker) && left() >= FACE_TRACKER_INFO_SIZE + 4 * coefficientCount) {
        unsigned char* before = out;
        writeFloat(out, _headData->leftBlink);
        writeFloat(out, _headData->rightBlink);
        writeFloat(out, _headData->smoothedLoudness);
        writeFloat(out, _headData->browLift);
        *out++ = uint8_t(coefficientCount);
        for (int i = 0; i < coefficientCount; ++i) {
            writeFloat(out, coefficients[i]);
        }
        written |= FaceTracker;
        count(FaceTrackerRate, int(out - before));
    }

    const int validity = validityBytes(jointCount);
    bool jointsIncomplete = false;
    if ((requested & JointDataSection) && left() >= 2 * validity + 5) {
        unsigned char* before = out;
        const int minRoomPerJoint = validity + 10;
        float maxTranslation = 0.001f;
        for (int j = std::max(0, sendState.nextTranslationJoint); j < jointCount; ++j) {
            if (!joints[j].translationIsDefaultPose) {
                const glm::vec3 t = joints[j].translation;
                maxTranslation = std::max({maxTranslation, std::fabs(finiteOrZero(t.x)), std::fabs(finiteOrZero(t.y)),
                                           std::fabs(finiteOrZero(t.z))});
            }
        }
        *out++ = uint8_t(jointCount);
        unsigned char* rotationBits = out;
        out += validity;
        if (sentJointsOut) {
            sentJointsOut->resize(jointCount);
        }

        float threshold = 0.9999999f;
        if (cullByDistance && detail == RecordDetail::CullSmallChanges) {
            const float distance = glm::length(viewpoint - _globalPosition);
            threshold = distance < 12.5f    ? 0.9999999f
                        : distance < 16.6f  ? 0.9998477f
                        : distance < 25.0f  ? 0.99939084f
                        : distance < 50.0f  ? 0.9986295f
                        : distance < 200.0f ? 0.9914449f
                                            : 0.00872653f;
        }
        const JointData defaultJoint;
        auto previous = [&](int j) -> const JointData& {
            return j < previousJoints.size() ? previousJoints[j] : defaultJoint;
        };

        int j = std::max(0, sendState.nextRotationJoint);
        for (; j < jointCount && left() >= minRoomPerJoint; ++j) {
            const JointData& joint = joints[j];
            if (joint.rotationIsDefaultPose) {
                if (sentJointsOut) {
                    (*sentJointsOut)[j].rotationIsDefaultPose = true;
                }
                continue;
            }
            const JointData& last = previous(j);
            bool send = sendAll || last.rotationIsDefaultPose;
            if (!send) {
                if (detail == RecordDetail::CullSmallChanges) {
                    send = std::fabs(glm::dot(last.rotation, joint.rotation)) < threshold;
                } else {
                    send = differs(last.rotation, joint.rotation);
                }
            }
            if (send) {
                rotationBits[j >> 3] |= uint8_t(1 << (j & 7));
                out += packRotation(out, joint.rotation);
                if (sentJointsOut) {
                    (*sentJointsOut)[j].rotation = joint.rotation;
                    (*sentJointsOut)[j].rotationIsDefaultPose = false;
                }
            }
        }
        sendState.nextRotationJoint = j;

        unsigned char* translationBits = out;
        out += validity;
        writeFloat(out, maxTranslation);
        j = std::max(0, sendState.nextTranslationJoint);
        for (; j < jointCount && left() >= minRoomPerJoint; ++j) {
            const JointData& joint = joints[j];
            if (joint.translationIsDefaultPose) {
                if (sentJointsOut) {
                    (*sentJointsOut)[j].translationIsDefaultPose = true;
                }
                continue;
            }
            const JointData& last = previous(j);
            bool send = sendAll || last.translationIsDefaultPose;
            if (!send) {
                if (detail == RecordDetail::CullSmallChanges) {
                    send = glm::length(last.translation - joint.translation) > 0.0001f;
                } else {
                    send = !(last.translation == joint.translation);
                }
            }
            if (send) {
                translationBits[j >> 3] |= uint8_t(1 << (j & 7));
                const glm::vec3 t = joint.translation;
                out += packFixedPointVec3(
                    out, glm::vec3(finiteOrZero(t.x), finiteOrZero(t.y), finiteOrZero(t.z)) / maxTranslation,
                    TRANSLATION_RADIX);
                if (sentJointsOut) {
                    (*sentJointsOut)[j].translation = joint.translation;
                    (*sentJointsOut)[j].translationIsDefaultPose = false;
                }
            }
        }
        sendState.nextTranslationJoint = j;

        if ((requested & FarGrabJoints) && left() >= FAR_GRAB_JOINTS_SIZE) {
            for (const glm::mat4* matrix : {&farGrabLeft, &farGrabRight, &farGrabMouse}) {
                const glm::quat rotation = extractRotationFromMatrix(*matrix, false);
                writeVec3(out, extractTranslationFromMatrix(*matrix));
                writeFloat(out, rotation.w);
                writeFloat(out, rotation.x);
                writeFloat(out, rotation.y);
                writeFloat(out, rotation.z);
            }
            written |= FarGrabJoints;
            count(FarGrabJointsRate, FAR_GRAB_JOINTS_SIZE);
        }
        written |= JointDataSection;
        count(JointDataRate, int(out - before));
        jointsIncomplete = sendState.nextRotationJoint != jointCount || sendState.nextTranslationJoint != jointCount;
    }

    if ((requested & JointDefaultPoseFlags) && left() >= 2 * validity + 1) {
        unsigned char* before = out;
        *out++ = uint8_t(jointCount);
        for (int j = 0; j < jointCount; ++j) {
            if (joints[j].rotationIsDefaultPose) {
                out[j >> 3] |= uint8_t(1 << (j & 7));
            }
            if (joints[j].translationIsDefaultPose) {
                out[validity + (j >> 3)] |= uint8_t(1 << (j & 7));
            }
        }
        out += 2 * validity;
        written |= JointDefaultPoseFlags;
        count(JointDefaultPoseFlagsRate, int(out - before));
    }

    maskSlot[0] = uint8_t(written & 0xff);
    maskSlot[1] = uint8_t(written >> 8);
    sendState.pendingSections = HasFlags(requested & ~written);
    if (jointsIncomplete) {
        sendState.pendingSections |= JointDataSection;
    }
    const int size = int(out - start);
    if (size > reserved) {
        // Cannot happen with the checks above; refuse rather than hand out a broken record.
        qCCritical(avatars) << "AvatarData::toByteArray buffer overflow";
        return QByteArray();
    }
    buffer.truncate(size);
    return buffer;
}

void AvatarData::finishEncoding(bool withTolerance) {
    QWriteLocker locker(&_jointDataLock);
    _lastSentJointData.resize(_jointData.size());
    for (int i = 0; i < _jointData.size(); ++i) {
        const JointData& current = _jointData[i];
        JointData& sent = _lastSentJointData[i];
        if (differs(current.rotation, sent.rotation) && !current.rotationIsDefaultPose &&
            (!withTolerance || std::fabs(glm::dot(current.rotation, sent.rotation)) <= 0.9999999f)) {
            sent.rotation = current.rotation;
        }
        if (!(current.translation == sent.translation) && !current.translationIsDefaultPose &&
            !(withTolerance && glm::length(current.translation - sent.translation) <= 0.0001f)) {
            sent.translation = current.translation;
        }
    }
}

// ---- The record reader

bool AvatarData::takeWarningTurn(uint64_t now) {
    if (now <= _nextWarningTime) {
        return false;
    }
    _nextWarningTime = now + WARNING_INTERVAL_USECS;
    return true;
}

int AvatarData::failTooSmall(const QByteArray& buffer, const char* name, int bytesLeft, uint64_t now) {
    if (takeWarningTurn(now)) {
        qCWarning(avatars).noquote()
            << QStringLiteral("AvatarData packet too small, attempting to read %1, only %2 bytes left, %3")
                   .arg(QLatin1String(name))
                   .arg(bytesLeft)
                   .arg(getSessionUUID().toString());
    }
    return buffer.size();
}

int AvatarData::failDiscard(const QByteArray& buffer, const char* what, uint64_t now) {
    if (takeWarningTurn(now)) {
        qCWarning(avatars).noquote() << QStringLiteral("Discard AvatarData packet: %1, uuid %2")
                                            .arg(QLatin1String(what))
                                            .arg(getSessionUUID().toString());
    }
    return buffer.size();
}

// Mixer data comes from other users: every read is bounded, and a non-finite value anywhere stops
// the record before it reaches the rig or physics.
int AvatarData::readFromBuffer(const QByteArray& buffer) {
    using namespace AvatarDataPacket;
    lazyInitHeadData();
    const uint64_t now = microsecondsSinceEpoch();
    RecordCursor in(buffer);
    if (in.left() < HAS_FLAGS_SIZE) {
        return failTooSmall(buffer, "HasFlags", in.left(), now);
    }
    const HasFlags mask = in.u16();
    // One clock read for the whole record: a read per section was a fifth of the decoding time.
    auto account = [&](RateSlot slot, int bytes) {
        _inboundDataRates[slot].increment(uint64_t(bytes), now);
        _inboundUpdateRates[slot].increment(1, now);
    };
#define NEED(bytes, name)                                                                                              \
    if (in.left() < (bytes)) {                                                                                         \
        return failTooSmall(buffer, (name), in.left(), now);                                                           \
    }

    if (mask & GlobalPosition) {
        NEED(12, section(GlobalPosition).name);
        glm::vec3 position = in.vec3();
        if (!isFinite(position)) {
            return failDiscard(buffer, "globalPosition is not finite", now);
        }
        if (_replicaNumber > 0) {
            position += glm::vec3(2.0f * float(_replicaNumber % 3), 0.0f, 2.0f * float(_replicaNumber / 3));
        }
        _receivedPosition = position;
        if (_clientManaged) {
            const float distance = glm::length(_globalPosition - position);
            // Small steps and long jumps apply now; the rest is smoothed by the avatar manager.
            if (distance <= 1.0f || distance >= 30.0f) {
                _globalPosition = position;
                if (!hasParent()) {
                    setLocalPosition(position, true);
                }
            }
            if (_globalPosition != position) {
                _globalPositionTime = now;
            }
        } else {
            if (_globalPosition != position) {
                _globalPosition = position;
                _globalPositionTime = now;
            }
            if (!hasParent()) {
                setLocalPosition(position, true);
            }
        }
        account(GlobalPositionRate, 12);
    }

    if (mask & BoundingBox) {
        NEED(24, section(BoundingBox).name);
        const glm::vec3 dimensions = in.vec3();
        const glm::vec3 offset = in.vec3();
        if (!isFinite(dimensions) || !isFinite(offset)) {
            return failDiscard(buffer, "bounding box is not finite", now);
        }
        if (dimensions != _boundingBoxDimensions) {
            _boundingBoxDimensions = dimensions;
            _boundingBoxTime = now;
        }
        if (offset != _boundingBoxOffset) {
            _boundingBoxOffset = offset;
            _boundingBoxTime = now;
        }
        account(BoundingBoxRate, 24);
    }

    if (mask & Orientation) {
        NEED(6, section(Orientation).name);
        glm::quat orientation;
        if (!in.quat6(orientation)) {
            return failDiscard(buffer, "orientation is not a rotation", now);
        }
        if (differs(orientation, getLocalOrientation())) {
            _newJointData = true;
            setLocalOrientation(orientation);
        }
        account(OrientationRate, 6);
    }

    if (mask & Scale) {
        NEED(2, section(Scale).name);
        float scale;
        unpackTwoRangeValueFromTwoBytes(in.at(), scale);
        in.skip(2);
        if (std::isnan(scale)) {
            return failDiscard(buffer, "scale NaN", now);
        }
        setTargetScale(scale);
        account(ScaleRate, 2);
    }

    if (mask & LookAtPosition) {
        NEED(12, section(LookAtPosition).name);
        const glm::vec3 lookAt = in.vec3();
        if (!isFinite(lookAt)) {
            return failDiscard(buffer, "lookAtPosition is NaN", now);
        }
        _headData->setLookAtPosition(lookAt);
        account(LookAtPositionRate, 12);
    }

    if (mask & AudioLoudness) {
        NEED(1, section(AudioLoudness).name);
        const float loudness = unpackLoudness(in.u8());
        if (!std::isfinite(loudness)) {
            return failDiscard(buffer, "audioLoudness is NaN", now);
        }
        if (loudness != _audioLoudness) {
            _audioLoudnessTime = microsecondsSinceEpoch();
        }
        _audioLoudness = loudness;
        account(AudioLoudnessRate, 1);
    }

    if (mask & SensorToWorldMatrix) {
        NEED(20, section(SensorToWorldMatrix).name);
        glm::quat rotation;
        if (!in.quat6(rotation)) {
            return failDiscard(buffer, "sensorToWorldMatrix rotation is not a rotation", now);
        }
        float scale;
        unpackFixedPointFloat(in.at(), scale, SENSOR_TO_WORLD_SCALE_RADIX);
        in.skip(2);
        const glm::vec3 translation = in.vec3();
        if (!isFinite(translation)) {
            return failDiscard(buffer, "sensorToWorldMatrix is not finite", now);
        }
        const glm::mat4 matrix = matrixFromScaleRotationTranslation(glm::vec3(scale), rotation, translation);
        if (matrix != _sensorToWorldCache.get()) {
            _sensorToWorldCache.set(matrix);
            _sensorToWorldTime = now;
        }
        account(SensorToWorldMatrixRate, 20);
    }

    if (mask & AdditionalFlags) {
        NEED(2, section(AdditionalFlags).name);
        const HasFlags flags = in.u16();
        const int keyState = (flags >> KEY_STATE_SHIFT) & 3;
        const uint8_t handState =
            uint8_t(((flags >> HAND_STATE_SHIFT) & 3) + ((flags & HAND_STATE_FINGER_POINTING) ? 4 : 0));
        const bool scripted = flags & HAS_SCRIPTED_BLENDSHAPES;
        const bool saccade = flags & PROCEDURAL_SACCADE;
        const bool audioFace = flags & AUDIO_ENABLED_FACE_MOVEMENT;
        const bool eyeFace = flags & PROCEDURAL_EYE_FACE_MOVEMENT;
        const bool blink = flags & PROCEDURAL_BLINK_FACE_MOVEMENT;
        const bool collisions = flags & COLLIDE_WITH_OTHER_AVATARS;
        const bool priority = flags & HAS_HERO_PRIORITY;
        HeadData& head = *_headData;
        const bool collisionsChanged = collisions != _otherAvatarsCollisionsEnabled;
        const bool changed = keyState != _keyFlags || handState != _handState ||
                             scripted != head.getHasScriptedBlendshapes() ||
                             saccade != head.getProceduralAnimationFlag(HeadData::ProceduralSaccade) ||
                             audioFace != head.getProceduralAnimationFlag(HeadData::AudioEnabledFaceMovement) ||
                             eyeFace != head.getProceduralAnimationFlag(HeadData::ProceduralEyeFaceMovement) ||
                             blink != head.getProceduralAnimationFlag(HeadData::ProceduralBlinkFaceMovement) ||
                             collisionsChanged || priority != _hasPriority;
        _keyFlags = keyState;
        _handState = handState;
        if (!scripted && head.getHasScriptedBlendshapes()) {
            head.clearBlendshapeCoefficients();
        }
        head.setHasScriptedBlendshapes(scripted);
        head.setProceduralAnimationFlag(HeadData::ProceduralSaccade, saccade);
        head.setProceduralAnimationFlag(HeadData::AudioEnabledFaceMovement, audioFace);
        head.setProceduralAnimationFlag(HeadData::ProceduralEyeFaceMovement, eyeFace);
        head.setProceduralAnimationFlag(HeadData::ProceduralBlinkFaceMovement, blink);
        _otherAvatarsCollisionsEnabled = collisions;
        _hasPriority = priority;
        if (collisionsChanged) {
            onOtherAvatarsCollisionsChanged();
        }
        if (changed) {
            _additionalFlagsTime = now;
        }
        account(AdditionalFlagsRate, 2);
    }

    if (mask & ParentInfo) {
        NEED(18, section(ParentInfo).name);
        const QUuid parentId = QUuid::fromRfc4122(QByteArray::fromRawData(reinterpret_cast<const char*>(in.at()), 16));
        in.skip(16);
        const quint16 jointIndex = in.u16();
        if (parentId != getParentID() || jointIndex != getParentJointIndex()) {
            SpatiallyNestable::setParentID(parentId);
            SpatiallyNestable::setParentJointIndex(jointIndex);
            _parentInfoTime = now;
        }
        account(ParentInfoRate, 18);
    }

    if (mask & LocalPosition) {
        NEED(12, section(LocalPosition).name);
        const glm::vec3 position = in.vec3();
        if (!isFinite(position)) {
            return failDiscard(buffer, "position NaN", now);
        }
        if (hasParent()) {
            setLocalPosition(position, true);
        } else {
            qCWarning(avatars) << "received localPosition for avatar with no parent";
        }
        account(LocalPositionRate, 12);
    }

    if (mask & HandControllers) {
        NEED(24, section(HandControllers).name);
        for (ThreadSafeMat4* cache : {&_leftControllerCache, &_rightControllerCache}) {
            glm::quat rotation;
            if (!in.quat6(rotation)) {
                return failDiscard(buffer, "hand controller rotation is not a rotation", now);
            }
            glm::vec3 translation;
            unpackFixedPointVec3(in.at(), translation, HAND_CONTROLLER_RADIX);
            in.skip(6);
            cache->set(matrixFromRotationAndTranslation(rotation, translation));
        }
        account(HandControllersRate, 24);
    } else {
        _leftControllerCache.invalidate();
        _rightControllerCache.invalidate();
    }

    if (mask & FaceTracker) {
        NEED(FACE_TRACKER_INFO_SIZE, "FaceTrackerInfo");
        in.skip(16);
        const int count = in.u8();
        NEED(4 * count, "FaceTrackerCoefficients");
        RecordCursor check = in;
        for (int i = 0; i < count; ++i) {
            if (!std::isfinite(check.f32())) {
                return failDiscard(buffer, "blendshape coefficient is not finite", now);
            }
        }
        QVector<float>& coefficients = _headData->blendshapeCoefficients();
        const int kept = std::min(count, int(HeadData::BLENDSHAPE_COUNT));
        coefficients.resize(kept);
        for (int i = 0; i < kept; ++i) {
            coefficients[i] = in.f32();
        }
        in.skip(4 * (count - kept));
        account(FaceTrackerRate, FACE_TRACKER_INFO_SIZE + 4 * count);
    }

    if (mask & JointDataSection) {
        const int sectionStart = in.consumed();
        QWriteLocker locker(&_jointDataLock);
        NEED(1, "NumJoints");
        const int jointCount = in.u8();
        const int validity = validityBytes(jointCount);
        NEED(validity, "JointRotationValidityBits");
        const unsigned char* rotationBits = in.at();
        const int rotationCount = countBits(rotationBits, validity);
        in.skip(validity);
        _jointData.resize(jointCount);
        NEED(6 * rotationCount, "JointRotations");
        for (int j = 0; j < jointCount; ++j) {
            if (!bitAt(rotationBits, j)) {
                continue;
            }
            glm::quat rotation;
            if (!in.quat6(rotation)) {
                return failDiscard(buffer, "joint rotation is not a rotation", now);
            }
            _jointData[j].rotation = rotation;
            _jointData[j].rotationIsDefaultPose = false;
            _newJointData = true;
        }
        NEED(validity, "JointTranslationValidityBits");
        const unsigned char* translationBits = in.at();
        const int translationCount = countBits(translationBits, validity);
        in.skip(validity);
        NEED(4, "JointMaxTranslationDimension");
        const float maxTranslation = in.f32();
        if (!std::isfinite(maxTranslation)) {
            return failDiscard(buffer, "joint translation dimension is not finite", now);
        }
        NEED(6 * translationCount, "JointTranslation");
        for (int j = 0; j < jointCount; ++j) {
            if (!bitAt(translationBits, j)) {
                continue;
            }
            glm::vec3 translation;
            unpackFixedPointVec3(in.at(), translation, TRANSLATION_RADIX);
            in.skip(6);
            translation *= maxTranslation;
            if (!isFinite(translation)) {
                return failDiscard(buffer, "joint translation is not finite", now);
            }
            _jointData[j].translation = translation;
            _jointData[j].translationIsDefaultPose = false;
            _newJointData = true;
        }
        account(JointDataRate, in.consumed() - sectionStart);

        if (mask & FarGrabJoints) {
            NEED(FAR_GRAB_JOINTS_SIZE, section(FarGrabJoints).name);
            glm::mat4 matrices[3];
            for (glm::mat4& matrix : matrices) {
                const glm::vec3 position = in.vec3();
                const float w = in.f32();
                const float x = in.f32();
                const float y = in.f32();
                const glm::quat rotation(w, x, y, in.f32());
                if (!isFinite(position) || !isFinite(rotation)) {
                    return failDiscard(buffer, "far grab joint is not finite", now);
                }
                matrix = matrixFromRotationAndTranslation(rotation, position);
            }
            _farGrabLeftCache.set(matrices[0]);
            _farGrabRightCache.set(matrices[1]);
            _farGrabMouseCache.set(matrices[2]);
            account(FarGrabJointsRate, FAR_GRAB_JOINTS_SIZE);
        }
    }

    if (mask & JointDefaultPoseFlags) {
        const int sectionStart = in.consumed();
        QWriteLocker locker(&_jointDataLock);
        NEED(1, "JointDefaultPoseFlagsNumJoints");
        const int jointCount = in.u8();
        const int validity = validityBytes(jointCount);
        _jointData.resize(jointCount);
        NEED(validity, "JointDefaultPoseFlagsRotationFlags");
        for (int j = 0; j < jointCount; ++j) {
            _jointData[j].rotationIsDefaultPose = bitAt(in.at(), j);
        }
        in.skip(validity);
        NEED(validity, "JointDefaultPoseFlagsTranslationFlags");
        for (int j = 0; j < jointCount; ++j) {
            _jointData[j].translationIsDefaultPose = bitAt(in.at(), j);
        }
        in.skip(validity);
        account(JointDefaultPoseFlagsRate, in.consumed() - sectionStart);
    }
#undef NEED

    const int consumed = in.consumed();
    _bytesPerRecord.addSample(float(consumed));
    _inboundAllBytes.increment(uint64_t(consumed));
    _inboundAllRecords.increment();
    return consumed;
}

// ---- What scripts see

glm::vec3 AvatarData::getHandPosition() const {
    return getWorldPosition() + getWorldOrientation() * _handPosition;
}

void AvatarData::setHandPosition(const glm::vec3& handPosition) {
    _handPosition = glm::inverse(getWorldOrientation()) * (handPosition - getWorldPosition());
}

float AvatarData::getBodyYaw() const {
    return safeEulerAngles(getWorldOrientation()).y * DEGREES_PER_RADIAN;
}

float AvatarData::getBodyPitch() const {
    return safeEulerAngles(getWorldOrientation()).x * DEGREES_PER_RADIAN;
}

float AvatarData::getBodyRoll() const {
    return safeEulerAngles(getWorldOrientation()).z * DEGREES_PER_RADIAN;
}

void AvatarData::setBodyYaw(float bodyYaw) {
    glm::vec3 angles = safeEulerAngles(getWorldOrientation());
    angles.y = bodyYaw * RADIANS_PER_DEGREE;
    setWorldOrientation(glm::quat(angles));
}

void AvatarData::setBodyPitch(float bodyPitch) {
    glm::vec3 angles = safeEulerAngles(getWorldOrientation());
    angles.x = bodyPitch * RADIANS_PER_DEGREE;
    setWorldOrientation(glm::quat(angles));
}

void AvatarData::setBodyRoll(float bodyRoll) {
    glm::vec3 angles = safeEulerAngles(getWorldOrientation());
    angles.z = bodyRoll * RADIANS_PER_DEGREE;
    setWorldOrientation(glm::quat(angles));
}

glm::quat AvatarData::getHeadOrientation() {
    lazyInitHeadData();
    return _headData->getOrientation();
}

void AvatarData::setHeadOrientation(const glm::quat& orientation) {
    lazyInitHeadData();
    _headData->setOrientationTurningBody(orientation);
}

float AvatarData::getHeadPitch() {
    lazyInitHeadData();
    return _headData->getBasePitch();
}

void AvatarData::setHeadPitch(float value) {
    lazyInitHeadData();
    _headData->setBasePitch(glm::clamp(value, -60.0f, 60.0f));
}

float AvatarData::getHeadYaw() {
    lazyInitHeadData();
    return _headData->getBaseYaw();
}

void AvatarData::setHeadYaw(float value) {
    lazyInitHeadData();
    _headData->setBaseYaw(glm::clamp(value, -180.0f, 180.0f));
}

float AvatarData::getHeadRoll() {
    lazyInitHeadData();
    return _headData->getBaseRoll();
}

void AvatarData::setHeadRoll(float value) {
    lazyInitHeadData();
    _headData->setBaseRoll(glm::clamp(value, -50.0f, 50.0f));
}

QString AvatarData::getSkeletonModelURLFromScript() const {
    if (isOwnAvatar() && !isModelURLHiddenFromScript()) {
        return _skeletonModelURL.toString();
    }
    return QString();
}

bool AvatarData::getHasScriptedBlendshapes() {
    lazyInitHeadData();
    return _headData->getHasScriptedBlendshapes();
}

void AvatarData::setHasScriptedBlendshapes(bool value) {
    lazyInitHeadData();
    if (value == _headData->getHasScriptedBlendshapes()) {
        return;
    }
    if (!value) {
        // The others must see the scripted face cleared before it stops being sent.
        sendAvatarDataPacket(true);
    }
    _headData->setHasScriptedBlendshapes(value);
}

bool AvatarData::getHasProceduralBlinkFaceMovement() {
    lazyInitHeadData();
    return _headData->getProceduralAnimationFlag(HeadData::ProceduralBlinkFaceMovement);
}

void AvatarData::setHasProceduralBlinkFaceMovement(bool value) {
    lazyInitHeadData();
    _headData->setProceduralAnimationFlag(HeadData::ProceduralBlinkFaceMovement, value);
}

bool AvatarData::getHasProceduralEyeFaceMovement() {
    lazyInitHeadData();
    return _headData->getProceduralAnimationFlag(HeadData::ProceduralEyeFaceMovement);
}

void AvatarData::setHasProceduralEyeFaceMovement(bool value) {
    lazyInitHeadData();
    _headData->setProceduralAnimationFlag(HeadData::ProceduralEyeFaceMovement, value);
}

bool AvatarData::getHasAudioEnabledFaceMovement() {
    lazyInitHeadData();
    return _headData->getProceduralAnimationFlag(HeadData::AudioEnabledFaceMovement);
}

void AvatarData::setHasAudioEnabledFaceMovement(bool value) {
    lazyInitHeadData();
    _headData->setProceduralAnimationFlag(HeadData::AudioEnabledFaceMovement, value);
}

void AvatarData::setBlendshape(const QString& name, float value) {
    lazyInitHeadData();
    _headData->setBlendshape(name, value);
}

namespace {

struct RateName {
    const char* received;
    const char* sent;
    const char* update;
};

// By rate slot; null where a counter has no name.
const RateName RATE_NAMES[AvatarDataPacket::RateSlotCount] = {
    {"globalPosition", "globalPositionOutbound", "globalPosition"},
    {"localPosition", "localPositionOutbound", "localPosition"},
    {"handControllers", nullptr, "handControllers"},
    {"avatarBoundingBox", "avatarBoundingBoxOutbound", "avatarBoundingBox"},
    {"avatarOrientation", "avatarOrientationOutbound", "avatarOrientation"},
    {"avatarScale", "avatarScaleOutbound", "avatarScale"},
    {"lookAtPosition", "lookAtPositionOutbound", "lookAtPosition"},
    {"audioLoudness", "audioLoudnessOutbound", "audioLoudness"},
    {"sensorToWorkMatrix", "sensorToWorkMatrixOutbound", "sensorToWorkMatrix"},
    {"additionalFlags", "additionalFlagsOutbound", "additionalFlags"},
    {"parentInfo", "parentInfoOutbound", "parentInfo"},
    {"faceTracker", "faceTrackerOutbound", "faceTracker"},
    {"jointData", "jointDataOutbound", "jointData"},
    {"jointDefaultPoseFlagsRate", "jointDefaultPoseFlagsOutbound", nullptr},
    {"farGrabJointRate", nullptr, "farGrabJointData"},
};

constexpr float BYTES_PER_KILOBIT_RATE = 125.0f;

} // namespace

float AvatarData::getDataRate(const QString& rateName) {
    if (rateName.isEmpty()) {
        return _inboundAllBytes.rate() / BYTES_PER_KILOBIT_RATE;
    }
    for (int slot = 0; slot < AvatarDataPacket::RateSlotCount; ++slot) {
        const RateName& names = RATE_NAMES[slot];
        if (names.received && rateName == QLatin1String(names.received)) {
            return _inboundDataRates[slot].rate() / BYTES_PER_KILOBIT_RATE;
        }
        if (names.sent && rateName == QLatin1String(names.sent)) {
            return _outboundDataRates[slot].rate() / BYTES_PER_KILOBIT_RATE;
        }
    }
    return 0.0f;
}

float AvatarData::getUpdateRate(const QString& rateName) {
    if (rateName.isEmpty()) {
        return _inboundAllRecords.rate();
    }
    for (int slot = 0; slot < AvatarDataPacket::RateSlotCount; ++slot) {
        const RateName& names = RATE_NAMES[slot];
        if (names.update && rateName == QLatin1String(names.update)) {
            return _inboundUpdateRates[slot].rate();
        }
    }
    return 0.0f;
}

// ---- Sending

int AvatarData::sendAvatarDataPacket(bool sendAll) {
    // A full update now and then resends what small-change culling held back.
    const float draw = _randomDraw ? _randomDraw() : randFloat();
    const bool fullUpdate = !sendAll && draw < 0.02f;
    // Asked for everything, send everything: culling small changes here left others out of date.
    const RecordDetail detail = (sendAll || fullUpdate) ? RecordDetail::SendEverything : RecordDetail::CullSmallChanges;
    const int limit = NLPacket::maxPayloadSize(PacketType::AvatarData) - 2;

    QByteArray record = toByteArrayStateful(detail, false);
    if (record.size() > limit) {
        record = toByteArrayStateful(detail, true);
    }
    if (record.size() > limit) {
        record = toByteArrayStateful(RecordDetail::MinimumData, true);
    }
    if (record.size() > limit) {
        qCWarning(avatars) << "toByteArrayStateful() MinimumData resulted in very large buffer:" << record.size()
                           << "... FAIL!!";
        return 0;
    }
    finishEncoding(fullUpdate);

    static std::atomic<uint16_t> sequenceNumber{0};
    QByteArray payload;
    payload.reserve(record.size() + 2);
    const uint16_t sequence = sequenceNumber.fetch_add(1);
    payload.append(char(sequence & 0xff));
    payload.append(char(sequence >> 8));
    payload.append(record);
    if (!_mixerLink || !_mixerLink->sendToAvatarMixer(PacketType::AvatarData, payload, false, false)) {
        return 0;
    }
    constexpr int IP_AND_UDP_HEADER_BYTES = 28;
    return NLPacket::totalHeaderSize(PacketType::AvatarData) + payload.size() + IP_AND_UDP_HEADER_BYTES;
}

int AvatarData::sendIdentityPacket() {
    advanceIdentitySequence();
    const QByteArray identity = writeIdentity(false);
    if (_mixerLink) {
        _mixerLink->sendToAvatarMixer(PacketType::AvatarIdentity, identity, true, true);
    }
    _identityDirty = false;
    return identity.size();
}

// ---- Recording frames

void AvatarData::setRecordBasis(std::shared_ptr<Transform> basis) {
    if (!basis) {
        basis = std::make_shared<Transform>(getWorldOrientation(), glm::vec3(1.0f), getWorldPosition());
    }
    _recordBasis = std::move(basis);
}

namespace {

constexpr int FRAME_VERSION = 4;

bool isFiniteTransform(const Transform& transform) {
    const glm::vec3& t = transform.getTranslation();
    const glm::quat& r = transform.getRotation();
    return std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z) && std::isfinite(r.x) && std::isfinite(r.y) &&
           std::isfinite(r.z) && std::isfinite(r.w) && glm::length(r) > 0.0f;
}

QJsonValue jointToJson(const JointData& joint) {
    return QJsonArray{writeQuatJson(joint.rotation), writeVec3Json(joint.translation), joint.rotationIsDefaultPose,
                      joint.translationIsDefaultPose};
}

JointData jointFromJson(const QJsonValue& value, int version) {
    JointData joint;
    if (!value.isArray()) {
        return joint;
    }
    const QJsonArray array = value.toArray();
    glm::quat rotation = readQuatJson(array.at(0));
    glm::vec3 translation = readVec3Json(array.at(1));
    if (version < 3) {
        translation *= 100.0f;
    }
    const float length = glm::length(rotation);
    if (std::isfinite(length) && length > 0.0f) {
        joint.rotation = rotation / length;
    }
    if (std::isfinite(translation.x) && std::isfinite(translation.y) && std::isfinite(translation.z)) {
        joint.translation = translation;
    }
    if (version < 2) {
        joint.rotationIsDefaultPose = false;
        joint.translationIsDefaultPose = false;
    } else {
        joint.rotationIsDefaultPose = array.at(2).toBool();
        joint.translationIsDefaultPose = array.at(3).toBool();
    }
    return joint;
}

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
QByteArray binaryJson(const QJsonObject& object) {
    return QJsonDocument(object).toBinaryData();
}
QJsonDocument readBinaryJson(const QByteArray& data) {
    return QJsonDocument::fromBinaryData(data);
}
QT_WARNING_POP

} // namespace

QJsonObject AvatarData::toJson() const {
    QJsonObject root;
    root.insert("version", FRAME_VERSION);
    if (!getSkeletonModelURL().isEmpty()) {
        root.insert("bodyModel", getSkeletonModelURL().toString());
    }
    if (!_displayName.isEmpty()) {
        root.insert("displayName", _displayName);
    }
    const_cast<AvatarData*>(this)->writeAvatarEntitiesJson(root);

    bool success = true;
    Transform transform = getWorldTransform(success);
    if (!success) {
        qCWarning(avatars) << "Warning -- AvatarData::toJson couldn't get avatar transform";
    }
    const float scale = getDomainLimitedScale();
    if (scale != 0.0f && std::isfinite(scale)) {
        transform.setScale(glm::vec3(scale));
    }
    if (_recordBasis) {
        root.insert("basisTransform", Transform::toJson(*_recordBasis));
        const Transform relative = _recordBasis->toLocalFrame(transform);
        if (!relative.isIdentity()) {
            root.insert("relativeTransform", Transform::toJson(relative));
        }
    } else {
        root.insert("relativeTransform", Transform::toJson(transform));
    }
    if (getDomainLimitedScale() != 1.0f) {
        root.insert("scale", getDomainLimitedScale());
    }
    QJsonArray joints;
    for (const JointData& joint : getRawJointData()) {
        joints.append(jointToJson(joint));
    }
    root.insert("jointArray", joints);
    if (_headData) {
        const QJsonObject head = _headData->toJson();
        if (!head.isEmpty()) {
            root.insert("head", head);
        }
    }
    return root;
}

void AvatarData::fromJson(const QJsonObject& json, bool applyModelUrl) {
    const int version = json.value("version").toInt(0);
    if (json.contains("bodyModel") && applyModelUrl) {
        const QString bodyModel = json.value("bodyModel").toString();
        if (bodyModel != getSkeletonModelURL().toString()) {
            setSkeletonModelURL(QUrl(bodyModel));
        }
    }
    const QString displayName = json.value("displayName").toString().left(MAX_DISPLAY_NAME_LENGTH);
    if (displayName != _displayName) {
        setDisplayName(displayName);
    }

    const Transform basis = _recordBasis ? *_recordBasis : Transform::fromJson(json.value("basisTransform"));
    Transform world = basis;
    if (json.contains("relativeTransform")) {
        Transform::mult(world, basis, Transform::fromJson(json.value("relativeTransform")));
    }
    if (isFiniteTransform(world)) {
        const glm::quat orientation = glm::normalize(world.getRotation());
        setWorldPosition(world.getTranslation());
        setWorldOrientation(orientation);
        onOrientationSet(orientation);
    }

    if (json.contains("head")) {
        lazyInitHeadData();
        _headData->fromJson(json.value("head").toObject());
    }
    if (json.contains("scale")) {
        const float scale = float(json.value("scale").toDouble());
        if (std::isfinite(scale)) {
            setTargetScale(scale);
        }
    }
    const QJsonValue entities = json.value("attachedEntities");
    if (entities.isArray()) {
        for (const QJsonValue& entity : entities.toArray()) {
            if (entity.isObject()) {
                const QJsonObject object = entity.toObject();
                const QUuid id(object.value("id").toString());
                const QByteArray payload = QByteArray::fromBase64(object.value("properties").toString().toLatin1());
                updateAvatarEntity(id, payload);
            }
        }
    }
    if (json.contains("jointArray")) {
        if (version == 0) {
            if (takeWarningTurn(microsecondsSinceEpoch())) {
                qCWarning(avatars) << "Version 0 avatar recordings not supported. using default rotations";
            }
        } else {
            const QJsonArray array = json.value("jointArray").toArray();
            // Past the ordinary indices a joint list would run into the reserved ones.
            const int count = std::min(array.size(), FIRST_RESERVED_JOINT_INDEX);
            QVector<JointData> joints;
            joints.reserve(count);
            for (int i = 0; i < count; ++i) {
                joints.append(jointFromJson(array.at(i), version));
            }
            setRawJointData(joints);
        }
    }
}

QByteArray AvatarData::encodeFrame(const AvatarData& avatar) {
    return binaryJson(avatar.toJson());
}

void AvatarData::decodeFrame(const QByteArray& frameData, AvatarData& avatar, bool applyModelUrl) {
    const QJsonDocument document = readBinaryJson(frameData);
    // A frame that doesn't read as an object would otherwise clear the name and move the avatar
    // to the origin.
    if (!document.isObject()) {
        if (avatar.takeWarningTurn(microsecondsSinceEpoch())) {
            qCWarning(avatars) << "Refused a recording frame that is not a binary JSON object," << frameData.size()
                               << "bytes";
        }
        return;
    }
    avatar.fromJson(document.object(), applyModelUrl);
}

// ---- Collision capsule and head direction

void AvatarData::setCollisionCapsule(const QVariantMap& capsule) {
    QMutexLocker locker(&_collisionCapsuleMutex);
    _collisionCapsule = capsule;
    _collisionCapsuleValid = true;
}

QVariantMap AvatarData::getCollisionCapsule() const {
    QMutexLocker locker(&_collisionCapsuleMutex);
    return _collisionCapsule;
}

bool AvatarData::isCollisionCapsuleValid() const {
    QMutexLocker locker(&_collisionCapsuleMutex);
    return _collisionCapsuleValid;
}

glm::vec3 AvatarData::getHeadFacingDirection() const {
    const int headIndex = getJointIndex("Head");
    const glm::quat head = getAbsoluteJointRotationInObjectFrame(headIndex);
    const glm::quat facing = getWorldOrientation() * Quaternions::Y_180 * head;
    const float yaw = safeEulerAngles(facing).y;
    return glm::angleAxis(yaw, glm::vec3(0.0f, 1.0f, 0.0f)) * glm::vec3(0.0f, 0.0f, -1.0f);
}
