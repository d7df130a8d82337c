#include "Transform.slh"
#include "DrawUnitQuad.slh"
#include "Varyings.slh"

LAYOUT_LOCATION(0) uniform vec4 texcoordRect;

void main() {
    gl_Position = transformModelToClip(unitQuadPosition());
    _texCoord0 = texcoordRect.xy + unitQuadTexCoord() * texcoordRect.zw;
    _color = vec4(1.0);
}
