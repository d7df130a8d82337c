#include "Transform.slh"
#include "Varyings.slh"

layout(location = 0) in vec4 _inPosition;

void main() {
    gl_Position = transformModelToClip(vec4(_inPosition.xyz, 1.0));
    _texCoord0 = _inPosition.xy;
    _color = vec4(1.0);
}
