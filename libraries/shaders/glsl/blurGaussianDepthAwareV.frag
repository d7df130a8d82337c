#define BLUR_DEPTH_AWARE
#include "Varyings.slh"
#include "BlurTask.slh"

layout(location = 0) out vec4 _fragColor0;

void main() {
    _fragColor0 = pixelShaderGaussianDepthAware(_texCoord0, vec2(0.0, 1.0));
}
