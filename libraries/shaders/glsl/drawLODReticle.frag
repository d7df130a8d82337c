// The level-of-detail reticle: a thin ring on the quad the job scales to the accuracy angle.
#include "Varyings.slh"

layout(location = 0) out vec4 _fragColor0;

void main() {
    vec2 centred = _texCoord0 * 2.0 - 1.0;
    float radius = length(centred);
    float ring = 1.0 - smoothstep(0.0, 0.05, abs(radius - 0.95));
    float crossHair = 1.0 - smoothstep(0.0, 0.01, min(abs(centred.x), abs(centred.y)));
    float alpha = max(ring, crossHair * step(radius, 1.0));
    if (alpha <= 0.0) {
        discard;
    }
    _fragColor0 = vec4(1.0, 1.0, 1.0, alpha);
}
