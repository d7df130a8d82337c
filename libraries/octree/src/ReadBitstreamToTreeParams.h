#pragma once

// What one read of an octree data section hands through to every element reader.

#include <memory>

#include <QtCore/QSharedPointer>
#include <QtCore/QUuid>

class Node;
using SharedNodePointer = QSharedPointer<Node>;
class OctreeElement;

class ReadBitstreamToTreeParams {
public:
    ReadBitstreamToTreeParams(bool includeExistsBits = true, std::shared_ptr<OctreeElement> destinationElement = {},
                              QUuid sourceUUID = QUuid(), SharedNodePointer sourceNode = {})
        : includeExistsBits(includeExistsBits), destinationElement(std::move(destinationElement)),
          sourceUUID(sourceUUID), sourceNode(std::move(sourceNode)) {}

    // Each element's masks carry the exists mask (data from the entity server does).
    bool includeExistsBits;
    // Where codes are resolved from; null means the root.
    std::shared_ptr<OctreeElement> destinationElement;
    QUuid sourceUUID;
    SharedNodePointer sourceNode;
    int elementsPerPacket{0};
    int entitiesPerPacket{0};
};
