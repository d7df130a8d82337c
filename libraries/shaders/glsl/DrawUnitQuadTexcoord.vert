#include "Transform.slh"
#include "DrawUnitQuad.slh"
#include "Varyings.slh"

void main() {
    // Full-screen passes draw on the far plane, behind everything a depth test could keep.
    vec4 position = unitQuadPosition();
    position.z = 1.0;
    gl_Position = applyStereo(position);
    _texCoord0 = unitQuadTexCoord();
    _color = vec4(1.0);
}
