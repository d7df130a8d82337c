#include "Transform.slh"
#include "Varyings.slh"

layout(location = 0) in vec4 _inPosition;

void main() {
    gl_Position = applyStereo(vec4(_inPosition.xyz, 1.0));
    _texCoord0 = _inPosition.xy * 0.5 + 0.5;
    _color = vec4(1.0);
}
