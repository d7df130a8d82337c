#include "Varyings.slh"

LAYOUT(binding = 0) uniform sampler2D colorMap;
layout(location = 0) out vec4 _fragColor0;

void main() {
    _fragColor0 = vec4(texture(colorMap, _texCoord0).rgb, 1.0);
}
