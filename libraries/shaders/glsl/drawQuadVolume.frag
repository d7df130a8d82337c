// One flat colour for the outline of a box or frustum, from uniform buffer 0 (red, green, blue, 1).
#include "Varyings.slh"

layout(std140) LAYOUT(binding = 0) uniform drawQuadVolumeParamsBuffer {
    vec4 volumeColor;
};

layout(location = 0) out vec4 _fragColor0;

void main() {
    _fragColor0 = volumeColor;
}
