#pragma once

// Per-node state other subsystems attach to a node (received streams, octree queries).

#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QUuid>

#include "NLPacket.h"

class ReceivedMessage;

class NodeData : public QObject {
    Q_OBJECT
public:
    explicit NodeData(const QUuid& nodeID = QUuid(), NLPacket::LocalID localID = 0);

    virtual int parseData(ReceivedMessage& message) { return 0; }

    const QUuid& getNodeID() const { return _nodeID; }
    NLPacket::LocalID getNodeLocalID() const { return _nodeLocalID; }
    QMutex& getMutex() { return _mutex; }

private:
    QMutex _mutex;
    QUuid _nodeID;
    NLPacket::LocalID _nodeLocalID;
};
