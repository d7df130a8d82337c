#include "Varyings.slh"

LAYOUT(binding = 0) uniform sampler2D iconStatusMap;
layout(location = 0) out vec4 _fragColor0;

void main() {
    if (_color.a <= 0.0) {
        discard;
    }
    vec4 icon = texture(iconStatusMap, _texCoord0);
    _fragColor0 = vec4(_color.rgb * icon.rgb, icon.a);
}
