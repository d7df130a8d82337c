#pragma once

// Fixed-function render state with a signature of the field groups that differ from the defaults.

#include <bitset>
#include <cstdint>

#include "Format.h"
#include "Forward.h"

namespace gpu {

class State : public GPUObjectHolder {
public:
    enum FillMode : int32_t { FILL_POINT = 0, FILL_LINE, FILL_FACE };
    enum CullMode : int32_t { CULL_NONE = 0, CULL_FRONT, CULL_BACK };
    enum StencilOp : int32_t {
        STENCIL_OP_KEEP = 0,
        STENCIL_OP_ZERO,
        STENCIL_OP_REPLACE,
        STENCIL_OP_INCR_WRAP,
        STENCIL_OP_DECR_WRAP,
        STENCIL_OP_INVERT,
        STENCIL_OP_INCR_SAT,
        STENCIL_OP_DECR_SAT,
    };
    enum BlendArg : int32_t {
        ZERO = 0,
        ONE,
        SRC_COLOR,
        INV_SRC_COLOR,
        SRC_ALPHA,
        INV_SRC_ALPHA,
        DEST_ALPHA,
        INV_DEST_ALPHA,
        DEST_COLOR,
        INV_DEST_COLOR,
        SRC_ALPHA_SAT,
        FACTOR_COLOR,
        INV_FACTOR_COLOR,
        FACTOR_ALPHA,
        INV_FACTOR_ALPHA,
    };
    enum BlendOp : int32_t { BLEND_OP_ADD = 0, BLEND_OP_SUBTRACT, BLEND_OP_REV_SUBTRACT, BLEND_OP_MIN, BLEND_OP_MAX };
    enum ColorMask : int32_t {
        WRITE_NONE = 0,
        WRITE_RED = 1,
        WRITE_GREEN = 2,
        WRITE_BLUE = 4,
        WRITE_ALPHA = 8,
        WRITE_ALL = 15
    };

    struct DepthTest {
        bool writeMask{true};
        bool enabled{false};
        int32_t function{LESS};
        bool operator==(const DepthTest& o) const {
            return writeMask == o.writeMask && enabled == o.enabled && function == o.function;
        }
        bool operator!=(const DepthTest& o) const { return !(*this == o); }
    };
    struct StencilActivation {
        uint8_t frontWriteMask{0xFF};
        uint8_t backWriteMask{0xFF};
        bool enabled{false};
        bool operator==(const StencilActivation& o) const {
            return frontWriteMask == o.frontWriteMask && backWriteMask == o.backWriteMask && enabled == o.enabled;
        }
        bool operator!=(const StencilActivation& o) const { return !(*this == o); }
    };
    struct StencilTest {
        int32_t function{ALWAYS};
        int32_t failOp{STENCIL_OP_KEEP};
        int32_t depthFailOp{STENCIL_OP_KEEP};
        int32_t passOp{STENCIL_OP_KEEP};
        uint8_t reference{0};
        uint8_t readMask{0xFF};
        bool operator==(const StencilTest& o) const {
            return function == o.function && failOp == o.failOp && depthFailOp == o.depthFailOp && passOp == o.passOp &&
                   reference == o.reference && readMask == o.readMask;
        }
        bool operator!=(const StencilTest& o) const { return !(*this == o); }
    };
    struct BlendFunction {
        bool enabled{false};
        int32_t sourceColor{ONE};
        int32_t sourceAlpha{ONE};
        int32_t destColor{ZERO};
        int32_t destAlpha{ZERO};
        int32_t opColor{BLEND_OP_ADD};
        int32_t opAlpha{BLEND_OP_ADD};
        bool operator==(const BlendFunction& o) const {
            return enabled == o.enabled && sourceColor == o.sourceColor && sourceAlpha == o.sourceAlpha &&
                   destColor == o.destColor && destAlpha == o.destAlpha && opColor == o.opColor && opAlpha == o.opAlpha;
        }
        bool operator!=(const BlendFunction& o) const { return !(*this == o); }
    };

    struct Data {
        float depthBias{0.0f};
        float depthBiasSlopeScale{0.0f};
        DepthTest depthTest;
        StencilActivation stencilActivation;
        StencilTest stencilTestFront;
        StencilTest stencilTestBack;
        uint32_t sampleMask{0xFFFFFFFF};
        BlendFunction blendFunction;
        int32_t fillMode{FILL_FACE};
        int32_t cullMode{CULL_NONE};
        int32_t colorWriteMask{WRITE_ALL};
        bool frontFaceClockwise{false};
        bool depthClipEnable{false};
        bool scissorEnable{false};
        bool multisampleEnable{true};
        bool antialisedLineEnable{true};
        bool alphaToCoverageEnable{false};
    };

    enum Field {
        FILL_MODE = 0,
        CULL_MODE,
        FRONT_FACE_CLOCKWISE,
        DEPTH_CLIP_ENABLE,
        SCISSOR_ENABLE,
        MULTISAMPLE_ENABLE,
        ANTIALISED_LINE_ENABLE,
        DEPTH_BIAS,
        DEPTH_BIAS_SLOPE_SCALE,
        DEPTH_TEST,
        STENCIL_ACTIVATION,
        STENCIL_TEST_FRONT,
        STENCIL_TEST_BACK,
        SAMPLE_MASK,
        ALPHA_TO_COVERAGE_ENABLE,
        BLEND_FUNCTION,
        COLOR_WRITE_MASK,
        NUM_FIELDS,
    };
    using Signature = std::bitset<NUM_FIELDS>;

    State() = default;
    virtual ~State() = default;

    static Signature computeSignature(const Data& values);

    const Data& getValues() const { return _values; }
    Signature getSignature() const { return _signature; }
    Stamp getStamp() const { return _stamp; }

    void setFillMode(int32_t value);
    void setCullMode(int32_t value);
    void setFrontFaceClockwise(bool value);
    void setDepthClipEnable(bool value);
    void setScissorEnable(bool value);
    void setMultisampleEnable(bool value);
    void setAntialiasedLineEnable(bool value);
    void setDepthBias(float value);
    void setDepthBiasSlopeScale(float value);
    void setDepthTest(const DepthTest& value);
    void setDepthTest(bool enabled, bool writeMask, ComparisonFunction function) {
        setDepthTest(DepthTest{writeMask, enabled, int32_t(function)});
    }
    void setStencilActivation(const StencilActivation& value);
    void setStencilTestFront(const StencilTest& value);
    void setStencilTestBack(const StencilTest& value);
    void setStencilTest(bool enabled, uint8_t writeMask, const StencilTest& test) {
        setStencilActivation(StencilActivation{writeMask, writeMask, enabled});
        setStencilTestFront(test);
        setStencilTestBack(test);
    }
    void setSampleMask(uint32_t value);
    void setAlphaToCoverageEnable(bool value);
    void setBlendFunction(const BlendFunction& value);
    void setColorWriteMask(int32_t value);

private:
    template <typename T>
    void set(T& field, const T& value, const T& defaultValue, Field bit);

    Data _values;
    Signature _signature;
    Stamp _stamp{0};
};

} // namespace gpu
