#include "Varyings.slh"
#include "Color.slh"

LAYOUT(binding = 0) uniform sampler2D colorMap;
layout(location = 0) out vec4 _fragColor0;

void main() {
    vec4 texel = texture(colorMap, _texCoord0);
    _fragColor0 = vec4(sRGBToLinear(texel.rgb), texel.a);
}
