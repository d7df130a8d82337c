#include "Varyings.slh"
#include "BlurTask.slh"

layout(location = 0) out vec4 _fragColor0;

void main() {
    _fragColor0 = pixelShaderGaussian(_texCoord0, vec2(1.0, 0.0));
}
