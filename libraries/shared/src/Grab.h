#pragma once

#include <memory>

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

class Grab;
using GrabPointer = std::shared_ptr<Grab>;
using GrabWeakPointer = std::weak_ptr<Grab>;

// One avatar's hold on an entity or avatar by one of its joints, at a fixed offset.
class Grab {
public:
    // The only byte form there is; anything else is refused.
    static constexpr qint32 FORMAT_VERSION = 1;

    Grab() = default;
    Grab(const QUuid& ownerID, const QUuid& targetID, int parentJointIndex, const QString& hand,
         const glm::vec3& positionalOffset, const glm::quat& rotationalOffset);

    QByteArray toByteArray() const;

    // Reads a byte form and reports whether any field changed. A truncated or malformed form, or one
    // of another format, changes nothing, returns false and clears *valid when given.
    bool fromByteArray(const QByteArray& bytes, bool* valid = nullptr);

    QUuid getActionID() const { return _actionID; }
    void setActionID(const QUuid& actionID) { _actionID = actionID; }
    QUuid getOwnerID() const { return _ownerID; }
    void setOwnerID(const QUuid& ownerID) { _ownerID = ownerID; }
    QUuid getTargetID() const { return _targetID; }
    void setTargetID(const QUuid& targetID) { _targetID = targetID; }
    int getParentJointIndex() const { return _parentJointIndex; }
    void setParentJointIndex(int index) { _parentJointIndex = index; }
    QString getHand() const { return _hand; }
    void setHand(const QString& hand) { _hand = hand; }
    glm::vec3 getPositionalOffset() const { return _positionalOffset; }
    void setPositionalOffset(const glm::vec3& offset) { _positionalOffset = offset; }
    glm::quat getRotationalOffset() const { return _rotationalOffset; }
    void setRotationalOffset(const glm::quat& offset) { _rotationalOffset = offset; }
    bool getReleased() const { return _released; }
    void setReleased(bool released) { _released = released; }

private:
    QUuid _actionID;
    QUuid _ownerID;
    QUuid _targetID;
    qint32 _parentJointIndex{-1};
    QString _hand;
    glm::vec3 _positionalOffset{0.0f};
    glm::quat _rotationalOffset{1.0f, 0.0f, 0.0f, 0.0f};
    bool _released{false};
};
