// Base of per-node state.

#include "NodeData.h"

NodeData::NodeData(const QUuid& nodeID, NLPacket::LocalID localID) : _nodeID(nodeID), _nodeLocalID(localID) {}
