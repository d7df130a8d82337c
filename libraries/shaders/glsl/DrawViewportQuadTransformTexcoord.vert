#include "Transform.slh"
#include "DrawUnitQuad.slh"
#include "Varyings.slh"

// The quad covers the view's viewport; texture coordinates come through the draw's transform.
void main() {
    gl_Position = applyStereo(unitQuadPosition());
    TransformObject object = getDrawObject();
    _texCoord0 = (object._model * vec4(unitQuadTexCoord(), 0.0, 1.0)).xy;
    _color = vec4(1.0);
}
