#include "Varyings.slh"

layout(location = 0) out vec4 _fragColor0;

void main() {
    _fragColor0 = _color;
}
