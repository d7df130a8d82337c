#pragma once

// The avatars whose audio the user has soloed, kept in step with the audio mixers.

#include <functional>
#include <memory>

#include <QtCore/QList>
#include <QtCore/QRecursiveMutex>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <NLPacket.h>

class AudioSoloList {
public:
    // Sends a packet to every audio mixer; the node list's broadcast.
    using Broadcast = std::function<void(std::unique_ptr<NLPacket> packet)>;

    explicit AudioSoloList(Broadcast broadcast = {}) : _broadcast(std::move(broadcast)) {}
    void setBroadcast(Broadcast broadcast) { _broadcast = std::move(broadcast); }

    void addUuids(const QList<QUuid>& ids);
    void removeUuids(const QList<QUuid>& ids);
    QList<QUuid> uuids() const;
    bool isSoloing() const;
    // The whole list to a mixer that became active, in one add.
    void resend();
    // Everything removed, in one remove.
    void reset();

private:
    void change(const QList<QUuid>& ids, bool add);

    mutable QRecursiveMutex _mutex;
    QSet<QUuid> _ids;
    Broadcast _broadcast;
};
