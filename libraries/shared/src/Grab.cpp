#include "Grab.h"

#include <QtCore/QDataStream>

#include "SharedLogging.h"
#include "StreamUtils.h"

Grab::Grab(const QUuid& ownerID, const QUuid& targetID, int parentJointIndex, const QString& hand,
           const glm::vec3& positionalOffset, const glm::quat& rotationalOffset)
    : _ownerID(ownerID), _targetID(targetID), _parentJointIndex(parentJointIndex), _hand(hand),
      _positionalOffset(positionalOffset), _rotationalOffset(rotationalOffset) {}

QByteArray Grab::toByteArray() const {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << FORMAT_VERSION << _ownerID << _targetID << _parentJointIndex << _hand << _positionalOffset
           << _rotationalOffset;
    return bytes;
}

bool Grab::fromByteArray(const QByteArray& bytes, bool* valid) {
    if (valid) {
        *valid = false;
    }
    QDataStream stream(bytes);
    qint32 version = 0;
    stream >> version;
    if (stream.status() != QDataStream::Ok || version != FORMAT_VERSION) {
        qCWarning(sharedLog) << "Grab::fromByteArray -- refused grab record of format" << version << "and"
                             << bytes.size() << "bytes";
        return false;
    }

    QUuid ownerID;
    QUuid targetID;
    qint32 parentJointIndex = -1;
    QString hand = "none";
    glm::vec3 positionalOffset(0.0f);
    glm::quat rotationalOffset(1.0f, 0.0f, 0.0f, 0.0f);
    stream >> ownerID >> targetID >> parentJointIndex >> hand >> positionalOffset >> rotationalOffset;
    if (stream.status() != QDataStream::Ok) {
        qCWarning(sharedLog) << "Grab::fromByteArray -- refused truncated or malformed grab record of" << bytes.size()
                             << "bytes";
        return false;
    }
    if (valid) {
        *valid = true;
    }

    bool changed = false;
    auto update = [&changed](auto& field, const auto& value, bool differs) {
        if (differs) {
            field = value;
            changed = true;
        }
    };
    update(_ownerID, ownerID, _ownerID != ownerID);
    update(_targetID, targetID, _targetID != targetID);
    update(_parentJointIndex, parentJointIndex, _parentJointIndex != parentJointIndex);
    update(_hand, hand, _hand != hand);
    // Compared component by component so that a NaN always counts as a change.
    update(_positionalOffset, positionalOffset,
           _positionalOffset.x != positionalOffset.x || _positionalOffset.y != positionalOffset.y ||
               _positionalOffset.z != positionalOffset.z);
    update(_rotationalOffset, rotationalOffset,
           _rotationalOffset.x != rotationalOffset.x || _rotationalOffset.y != rotationalOffset.y ||
               _rotationalOffset.z != rotationalOffset.z || _rotationalOffset.w != rotationalOffset.w);
    return changed;
}
