// Item boxes as lines, 24 vertices per item; records of (id bits, corner) and (dimensions, spare).
#define DEBUG_RESOURCE_BUFFER
#include "Transform.slh"
#include "Varyings.slh"
#include "DebugDraw.slh"

layout(std140) LAYOUT(binding = 0) uniform drawItemBoundsParamsBuffer {
    vec4 boundsColor;
};

void main() {
    int item = gl_VertexID / 24;
    // The id's bits come first: the corner is the rest of the first quadruple.
    vec4 idWithCorner = fetchResource(item * 2);
    vec4 dimensions = fetchResource(item * 2 + 1);
    vec3 position = idWithCorner.yzw + unitBoxLineCorner(gl_VertexID) * dimensions.xyz;
    gl_Position = transformModelToClip(vec4(position, 1.0));
    float wheel = boundsColor.w;
    vec3 rgb = wheel >= 0.0 ? colorWheel(wheel) : colorWheel(float(item) / -wheel);
    _color = vec4(rgb, 1.0);
    _texCoord0 = vec2(float(item), 0.0);
}
