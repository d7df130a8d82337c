// Spatial-tree cells as lines, one instance per cell: (x, y, z, depth), depth negated for empty cells.
#include "Transform.slh"
#include "Varyings.slh"
#include "DebugDraw.slh"

layout(location = 0) in ivec4 inCellLocation;

// The spatial tree's default frame.
const vec3 TREE_ORIGIN = vec3(-16384.0);
const float TREE_SIZE = 32768.0;

void main() {
    int depth = abs(inCellLocation.w);
    float cellSize = TREE_SIZE / exp2(float(depth));
    vec3 corner = TREE_ORIGIN + vec3(inCellLocation.xyz) * cellSize;
    vec3 position = corner + unitBoxLineCorner(gl_VertexID) * cellSize;
    gl_Position = transformModelToClip(vec4(position, 1.0));
    bool empty = inCellLocation.w < 0;
    _color = vec4(empty ? vec3(0.3) : colorWheel(float(depth) / 16.0), empty ? 0.3 : 1.0);
    _texCoord0 = vec2(float(depth), 0.0);
}
