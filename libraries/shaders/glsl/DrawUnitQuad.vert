#include "Transform.slh"
#include "DrawUnitQuad.slh"
#include "Varyings.slh"

void main() {
    gl_Position = applyStereo(unitQuadPosition());
    _texCoord0 = unitQuadTexCoord();
    _color = vec4(1.0);
}
