#pragma once

// Node types of a domain: the one-byte wire letter, its name, and the mixer up/downstream pairs.

#include <cstdint>

#include "webrtc/NodeTypeCodes.h"

class QString;

using NodeType_t = uint8_t;

namespace NodeType {

// The letters are the ones the WebRTC signaling names its peers by: one list for both.
using namespace NodeTypeCodes;

// "Unknown" for a value outside the table.
const QString& nodeTypeName(NodeType_t type);
// Unassigned when no type has the character as its text.
NodeType_t nodeTypeFromChar(char character);
// The type's one-character text (the character with code 1 for Unassigned).
QString nodeTypeAsText(NodeType_t type);

bool isUpstreamType(NodeType_t type);
bool isDownstreamType(NodeType_t type);
NodeType_t upstreamTypeOf(NodeType_t type);
NodeType_t downstreamTypeOf(NodeType_t type);
int assignmentTypeForNodeType(NodeType_t type);

} // namespace NodeType
