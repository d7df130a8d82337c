// Spatial-tree cells as lines, one instance per cell: (x, y, z, depth), depth negated for empty cells.
#include "Transform.slh"
#include "Varyings.slh"
#include "DebugDraw.slh"

layout(location = 0) in ivec4 inCellLocation;

// The scene tree's frame: its minimum corner and its edge in metres.
layout(std140) LAYOUT(binding = 0) uniform drawCellBoundsParamsBuffer {
    vec4 treeFrame;
};

void main() {
    int depth = abs(inCellLocation.w);
    float cellSize = treeFrame.w / exp2(float(depth));
    vec3 corner = treeFrame.xyz + vec3(inCellLocation.xyz) * cellSize;
    vec3 position = corner + unitBoxLineCorner(gl_VertexID) * cellSize;
    gl_Position = transformModelToClip(vec4(position, 1.0));
    bool empty = inCellLocation.w < 0;
    _color = vec4(empty ? vec3(0.3) : colorWheel(float(depth) / 16.0), empty ? 0.3 : 1.0);
    _texCoord0 = vec2(float(depth), 0.0);
}
