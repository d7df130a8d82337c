#include "State.h"

namespace gpu {

namespace {
// Floats compare as floats, so NaN always differs.
bool differs(float a, float b) {
    return !(a == b);
}
template <typename T>
bool differs(const T& a, const T& b) {
    return a != b;
}
const State::Data DEFAULTS;
} // namespace

template <typename T>
void State::set(T& field, const T& value, const T& defaultValue, Field bit) {
    field = value;
    _signature.set(bit, differs(value, defaultValue));
    ++_stamp;
}

State::Signature State::computeSignature(const Data& v) {
    Signature signature;
    const Data& d = DEFAULTS;
    signature.set(FILL_MODE, differs(v.fillMode, d.fillMode));
    signature.set(CULL_MODE, differs(v.cullMode, d.cullMode));
    signature.set(FRONT_FACE_CLOCKWISE, differs(v.frontFaceClockwise, d.frontFaceClockwise));
    signature.set(DEPTH_CLIP_ENABLE, differs(v.depthClipEnable, d.depthClipEnable));
    signature.set(SCISSOR_ENABLE, differs(v.scissorEnable, d.scissorEnable));
    signature.set(MULTISAMPLE_ENABLE, differs(v.multisampleEnable, d.multisampleEnable));
    signature.set(ANTIALISED_LINE_ENABLE, differs(v.antialisedLineEnable, d.antialisedLineEnable));
    signature.set(DEPTH_BIAS, differs(v.depthBias, d.depthBias));
    signature.set(DEPTH_BIAS_SLOPE_SCALE, differs(v.depthBiasSlopeScale, d.depthBiasSlopeScale));
    signature.set(DEPTH_TEST, differs(v.depthTest, d.depthTest));
    signature.set(STENCIL_ACTIVATION, differs(v.stencilActivation, d.stencilActivation));
    signature.set(STENCIL_TEST_FRONT, differs(v.stencilTestFront, d.stencilTestFront));
    signature.set(STENCIL_TEST_BACK, differs(v.stencilTestBack, d.stencilTestBack));
    signature.set(SAMPLE_MASK, differs(v.sampleMask, d.sampleMask));
    signature.set(ALPHA_TO_COVERAGE_ENABLE, differs(v.alphaToCoverageEnable, d.alphaToCoverageEnable));
    signature.set(BLEND_FUNCTION, differs(v.blendFunction, d.blendFunction));
    signature.set(COLOR_WRITE_MASK, differs(v.colorWriteMask, d.colorWriteMask));
    return signature;
}

void State::setFillMode(int32_t value) {
    set(_values.fillMode, value, DEFAULTS.fillMode, FILL_MODE);
}
void State::setCullMode(int32_t value) {
    set(_values.cullMode, value, DEFAULTS.cullMode, CULL_MODE);
}
void State::setFrontFaceClockwise(bool value) {
    set(_values.frontFaceClockwise, value, DEFAULTS.frontFaceClockwise, FRONT_FACE_CLOCKWISE);
}
void State::setDepthClipEnable(bool value) {
    set(_values.depthClipEnable, value, DEFAULTS.depthClipEnable, DEPTH_CLIP_ENABLE);
}
void State::setScissorEnable(bool value) {
    set(_values.scissorEnable, value, DEFAULTS.scissorEnable, SCISSOR_ENABLE);
}
void State::setMultisampleEnable(bool value) {
    set(_values.multisampleEnable, value, DEFAULTS.multisampleEnable, MULTISAMPLE_ENABLE);
}
void State::setAntialiasedLineEnable(bool value) {
    set(_values.antialisedLineEnable, value, DEFAULTS.antialisedLineEnable, ANTIALISED_LINE_ENABLE);
}
void State::setDepthBias(float value) {
    set(_values.depthBias, value, DEFAULTS.depthBias, DEPTH_BIAS);
}
void State::setDepthBiasSlopeScale(float value) {
    set(_values.depthBiasSlopeScale, value, DEFAULTS.depthBiasSlopeScale, DEPTH_BIAS_SLOPE_SCALE);
}
void State::setDepthTest(const DepthTest& value) {
    set(_values.depthTest, value, DEFAULTS.depthTest, DEPTH_TEST);
}
void State::setStencilActivation(const StencilActivation& value) {
    set(_values.stencilActivation, value, DEFAULTS.stencilActivation, STENCIL_ACTIVATION);
}
void State::setStencilTestFront(const StencilTest& value) {
    set(_values.stencilTestFront, value, DEFAULTS.stencilTestFront, STENCIL_TEST_FRONT);
}
void State::setStencilTestBack(const StencilTest& value) {
    set(_values.stencilTestBack, value, DEFAULTS.stencilTestBack, STENCIL_TEST_BACK);
}
void State::setSampleMask(uint32_t value) {
    set(_values.sampleMask, value, DEFAULTS.sampleMask, SAMPLE_MASK);
}
void State::setAlphaToCoverageEnable(bool value) {
    set(_values.alphaToCoverageEnable, value, DEFAULTS.alphaToCoverageEnable, ALPHA_TO_COVERAGE_ENABLE);
}
void State::setBlendFunction(const BlendFunction& value) {
    set(_values.blendFunction, value, DEFAULTS.blendFunction, BLEND_FUNCTION);
}
void State::setColorWriteMask(int32_t value) {
    set(_values.colorWriteMask, value, DEFAULTS.colorWriteMask, COLOR_WRITE_MASK);
}

} // namespace gpu
