#include "Varyings.slh"

LAYOUT_LOCATION(8) uniform vec4 color;
layout(location = 0) out vec4 _fragColor0;

void main() {
    _fragColor0 = color;
}
