#include "Varyings.slh"

LAYOUT(binding = 0) uniform sampler2D colorMap;
layout(location = 0) out vec4 _fragColor0;

void main() {
    _fragColor0 = texture(colorMap, vec2(1.0 - _texCoord0.x, _texCoord0.y));
}
