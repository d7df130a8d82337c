// Eight status icons per item in a 4 x 2 grid of 36-pixel cells around the projected box centre.
// Each packed value: bits 0-15 the scale as (1 + s) x 32767, 16-23 the hue, 24-31 the icon;
// 0xFFFFFFFF is no icon.
#include "Transform.slh"
#include "Varyings.slh"

layout(location = 0) in vec4 inBoundPos;
layout(location = 1) in vec4 inBoundDim;
layout(location = 2) in ivec4 inStatus0;
layout(location = 3) in ivec4 inStatus1;

const vec2 ICON_CORNERS[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, 1.0), vec2(1.0, 0.0),
                                     vec2(1.0, 1.0));
const float ICON_PIXELS = 36.0;
const float MARGIN_PIXELS = 2.0;
const float ICONS_PER_ATLAS_ROW = 16.0;

vec3 hueToRgb(float hue) {
    vec3 rgb = abs(mod(hue * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0;
    return clamp(rgb, 0.0, 1.0);
}

void main() {
    int icon = gl_VertexID / 6;
    vec2 corner = ICON_CORNERS[gl_VertexID % 6];
    int packedValue = icon < 4 ? inStatus0[icon] : inStatus1[icon - 4];

    vec4 centre = transformModelToClip(vec4(inBoundPos.xyz + 0.5 * inBoundDim.xyz, 1.0));
    TransformCamera camera = getTransformCamera();
    vec2 pixelToClip = 2.0 / max(camera._viewport.zw, vec2(1.0));
    vec2 cell = vec2(float(icon % 4) - 2.0, float(icon / 4) - 1.0);
    float scale = float(packedValue & 0xFFFF) / 32767.0 - 1.0;
    vec2 offsetPixels = cell * (ICON_PIXELS + MARGIN_PIXELS) + corner * ICON_PIXELS * scale;
    gl_Position = centre + vec4(offsetPixels * pixelToClip * centre.w, 0.0, 0.0);

    if (packedValue == -1) {
        // No icon: a degenerate triangle.
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
    }
    float hue = float((packedValue >> 16) & 0xFF) / 255.0;
    float atlasIndex = float((packedValue >> 24) & 0xFF);
    _color = vec4(hueToRgb(hue), packedValue == -1 ? 0.0 : 1.0);
    _texCoord0 = (vec2(mod(atlasIndex, ICONS_PER_ATLAS_ROW), floor(atlasIndex / ICONS_PER_ATLAS_ROW)) + corner) /
                 ICONS_PER_ATLAS_ROW;
}
