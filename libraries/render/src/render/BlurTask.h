#pragma once

// A separable Gaussian blur of a framebuffer's first colour buffer in two full-screen passes
// (vertical into "blur", horizontal into the destination), and the parameter block it shares with
// the depth-aware variant.

#include <memory>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "Engine.h"
#include "gpu/BufferView.h"
#include "gpu/Forward.h"

namespace render {

class BlurParams {
public:
    static constexpr int MAX_NUM_TAPS = 33;
    static constexpr int MAX_NUM_HALF_TAPS = (MAX_NUM_TAPS - 1) / 2;
    // The taps are read as 17 quadruples of two pairs; the last quadruple's spare pair is padding.
    static constexpr size_t BUFFER_SIZE = 368;

    struct Params {
        glm::vec4 resolutionInfo{0.0f};
        glm::vec4 texcoordTransform{0.0f, 0.0f, 1.0f, 1.0f};
        glm::vec4 filterInfo{1.0f, 0.0f, 0.0f, 0.0f};
        glm::vec4 depthInfo{1.0f, 0.0f, 0.0f, 0.0f};
        glm::vec4 stereoInfo{0.0f};
        glm::vec4 linearDepthInfo{0.0f};
        glm::vec2 filterTaps[MAX_NUM_TAPS]{};
    };
    static_assert(sizeof(Params) == 360, "the parameter block is 96 bytes and 33 tap pairs");

    BlurParams();

    void setWidthHeight(int width, int height, bool isStereo);
    void setTexcoordTransform(const glm::vec4& texcoordTransformViewport);
    void setFilterRadiusScale(float scale);
    // Half taps beyond the table's 16 are clamped; returns the number of taps.
    int setFilterGaussianTaps(int numHalfTaps, float sigma = 1.47f);
    void setOutputAlpha(float alpha);
    void setDepthPerspective(float oneOverTan2FOV);
    void setDepthThreshold(float threshold);
    void setLinearDepthPosFar(float farPosDepth);

    const Params& get() const { return _params; }
    const gpu::BufferView& getBuffer() const { return _parametersBuffer; }

private:
    template <class T>
    void write(T& field, const T& value, bool always = false);

    Params _params;
    gpu::BufferView _parametersBuffer;
};
using BlurParamsPointer = std::shared_ptr<BlurParams>;

class BlurGaussianConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY dirty)
    Q_PROPERTY(float filterScale READ getFilterScale WRITE setFilterScale NOTIFY dirty)
    Q_PROPERTY(float mix READ getMix WRITE setMix NOTIFY dirty)
public:
    BlurGaussianConfig() : task::JobConfig(true) {}

    float getFilterScale() const { return filterScale; }
    void setFilterScale(float value);
    float getMix() const { return mix; }
    void setMix(float value);

    float filterScale{0.2f};
    float mix{1.0f};

Q_SIGNALS:
    void dirty();
};

class BlurGaussian {
public:
    // Source, generate-output flag, downsample factor, half taps, sigma.
    using Input = task::VaryingSet5<gpu::FramebufferPointer, bool, unsigned, int, float>;
    using Output = gpu::FramebufferPointer;
    using Config = BlurGaussianConfig;
    using JobModel = Job::Model<BlurGaussian, Config, Input, Output>;

    BlurGaussian();

    void configure(const Config& config);
    void run(const RenderContextPointer& renderContext, const Input& inputs, Output& blurredFramebuffer);

    const BlurParamsPointer& getParameters() const { return _parameters; }
    const gpu::FramebufferPointer& getBlurringFramebuffer() const { return _blurredFramebuffer; }

    static gpu::PipelinePointer getBlurVPipeline();
    static gpu::PipelinePointer getBlurHPipeline();

private:
    BlurParamsPointer _parameters;
    gpu::FramebufferPointer _blurredFramebuffer;
    gpu::FramebufferPointer _outputFramebuffer;
    unsigned _downsampleFactor{1};
    bool _generateOutputFramebuffer{false};
};

class BlurGaussianDepthAware {
public:
    explicit BlurGaussianDepthAware(bool generateNewOutput = false, const BlurParamsPointer& params = nullptr);

    const BlurParamsPointer& getParameters() const { return _parameters; }
    bool generatesOutput() const { return _generateOutputFramebuffer; }

    static gpu::PipelinePointer getBlurVPipeline();
    static gpu::PipelinePointer getBlurHPipeline();

private:
    BlurParamsPointer _parameters;
    gpu::FramebufferPointer _blurredFramebuffer;
    gpu::FramebufferPointer _outputFramebuffer;
    unsigned _downsampleFactor{1};
    bool _generateOutputFramebuffer{false};
};

} // namespace render
