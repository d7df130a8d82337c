#include "BlurTask.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "gpu/Batch.h"
#include "gpu/Buffer.h"
#include "gpu/Context.h"
#include "gpu/Framebuffer.h"
#include "gpu/Pipeline.h"
#include "gpu/Shader.h"
#include "gpu/State.h"
#include "gpu/Texture.h"

namespace render {

namespace {

enum BlurSlot : uint32_t { BLUR_PARAMS_BUFFER = 0, BLUR_SOURCE_TEXTURE = 0, BLUR_DEPTH_TEXTURE = 1 };

// Vertex shader DrawUnitQuadTexcoord with each pass's pixel shader.
constexpr uint32_t PROGRAM_BLUR_H = (5u << 16) | 28u;
constexpr uint32_t PROGRAM_BLUR_V = (5u << 16) | 29u;
constexpr uint32_t PROGRAM_BLUR_DEPTH_AWARE_H = (5u << 16) | 26u;
constexpr uint32_t PROGRAM_BLUR_DEPTH_AWARE_V = (5u << 16) | 27u;

gpu::PipelinePointer makePipeline(uint32_t programId) {
    return gpu::Pipeline::create(gpu::Shader::createProgramById(programId), std::make_shared<gpu::State>());
}

struct SharedPipelines {
    std::once_flag once;
    gpu::PipelinePointer vertical;
    gpu::PipelinePointer horizontal;
    // The same pass blended over its destination. A backend translates a state once, so a change
    // of mix switches pipelines rather than editing a state that may already be on the GPU.
    gpu::PipelinePointer blendedHorizontal;
    std::atomic<bool> blended{false};
    void make(uint32_t v, uint32_t h) {
        std::call_once(once, [&] {
            vertical = makePipeline(v);
            horizontal = makePipeline(h);
            auto state = std::make_shared<gpu::State>();
            gpu::State::BlendFunction blend;
            blend.enabled = true;
            blend.sourceColor = blend.sourceAlpha = gpu::State::SRC_ALPHA;
            blend.destColor = blend.destAlpha = gpu::State::INV_SRC_ALPHA;
            state->setBlendFunction(blend);
            blendedHorizontal = gpu::Pipeline::create(horizontal->getProgram(), state);
        });
    }
    const gpu::PipelinePointer& currentHorizontal() const { return blended ? blendedHorizontal : horizontal; }
};

SharedPipelines& plainPipelines() {
    static SharedPipelines pipelines;
    pipelines.make(PROGRAM_BLUR_V, PROGRAM_BLUR_H);
    return pipelines;
}

SharedPipelines& depthAwarePipelines() {
    static SharedPipelines pipelines;
    pipelines.make(PROGRAM_BLUR_DEPTH_AWARE_V, PROGRAM_BLUR_DEPTH_AWARE_H);
    return pipelines;
}

gpu::FramebufferPointer makeBlurFramebuffer(const std::string& name, const gpu::Element& format,
                                            const glm::uvec2& size) {
    gpu::Sampler::Desc desc;
    desc._filter = gpu::Sampler::FILTER_MIN_MAG_LINEAR_MIP_POINT;
    desc._wrapModeU = desc._wrapModeV = desc._wrapModeW = gpu::Sampler::WRAP_CLAMP;
    desc._maxAnisotropy = 16;
    auto framebuffer = gpu::Framebuffer::create(name);
    framebuffer->setRenderBuffer(
        0, gpu::Texture::createRenderBuffer(format, uint16_t(size.x), uint16_t(size.y), 1, gpu::Sampler(desc)));
    return framebuffer;
}

bool hasSize(const gpu::FramebufferPointer& framebuffer, const glm::uvec2& size) {
    return framebuffer->getWidth() == size.x && framebuffer->getHeight() == size.y;
}

} // namespace

BlurParams::BlurParams() {
    auto buffer = std::make_shared<gpu::Buffer>();
    std::vector<gpu::Byte> bytes(BUFFER_SIZE, 0);
    std::memcpy(bytes.data(), &_params, sizeof(Params));
    buffer->setData(BUFFER_SIZE, bytes.data());
    _parametersBuffer = gpu::BufferView(buffer, 0, BUFFER_SIZE);
    setFilterGaussianTaps(3, 1.47f);
}

template <class T>
void BlurParams::write(T& field, const T& value, bool always) {
    if (!always && field == value) {
        return;
    }
    field = value;
    const auto offset = reinterpret_cast<const gpu::Byte*>(&field) - reinterpret_cast<const gpu::Byte*>(&_params);
    _parametersBuffer._buffer->setSubData(gpu::Size(offset), sizeof(T), reinterpret_cast<const gpu::Byte*>(&field));
}

void BlurParams::setWidthHeight(int width, int height, bool isStereo) {
    const auto& resolution = _params.resolutionInfo;
    const bool resized = float(width) != resolution.x || float(height) != resolution.y;
    const glm::vec4 info(float(width), float(height), 1.0f / float(width), 1.0f / float(height));
    if (resized) {
        write(_params.resolutionInfo, info);
    }
    if (resized || isStereo) {
        write(_params.stereoInfo, info);
    }
}

void BlurParams::setTexcoordTransform(const glm::vec4& texcoordTransformViewport) {
    write(_params.texcoordTransform, texcoordTransformViewport);
}

void BlurParams::setFilterRadiusScale(float scale) {
    auto info = _params.filterInfo;
    info.x = scale;
    write(_params.filterInfo, info);
}

int BlurParams::setFilterGaussianTaps(int numHalfTaps, float sigma) {
    // The table holds 33 taps: more half taps would write past it.
    numHalfTaps = std::max(0, std::min(numHalfTaps, MAX_NUM_HALF_TAPS));
    const int numTaps = 2 * numHalfTaps + 1;
    glm::vec2 taps[MAX_NUM_TAPS]{};
    taps[0] = glm::vec2(0.0f, 1.0f);
    const auto factor = float(0.5 / (double(sigma) * double(sigma)));
    for (int i = 0; i < numHalfTaps; ++i) {
        const float offset = float(i + 1);
        const float weight = std::exp(-offset * offset * factor);
        taps[1 + i] = glm::vec2(offset, weight);
        taps[1 + numHalfTaps + i] = glm::vec2(-offset, weight);
    }
    std::memcpy(_params.filterTaps, taps, sizeof(taps));
    _parametersBuffer._buffer->setSubData(offsetof(Params, filterTaps), sizeof(taps),
                                          reinterpret_cast<const gpu::Byte*>(taps));
    auto info = _params.filterInfo;
    info.y = float(numTaps);
    write(_params.filterInfo, info, true);
    return numTaps;
}

void BlurParams::setOutputAlpha(float alpha) {
    auto info = _params.filterInfo;
    info.z = alpha;
    write(_params.filterInfo, info);
}

void BlurParams::setDepthPerspective(float oneOverTan2FOV) {
    auto info = _params.depthInfo;
    info.w = oneOverTan2FOV;
    write(_params.depthInfo, info);
}

void BlurParams::setDepthThreshold(float threshold) {
    auto info = _params.depthInfo;
    info.x = threshold;
    write(_params.depthInfo, info);
}

void BlurParams::setLinearDepthPosFar(float farPosDepth) {
    auto info = _params.linearDepthInfo;
    info.x = farPosDepth;
    write(_params.linearDepthInfo, info);
}

void BlurGaussianConfig::setFilterScale(float value) {
    if (value != filterScale) {
        filterScale = value;
        Q_EMIT dirty();
    }
}

void BlurGaussianConfig::setMix(float value) {
    if (value != mix) {
        mix = value;
        Q_EMIT dirty();
    }
}

BlurGaussian::BlurGaussian() : _parameters(std::make_shared<BlurParams>()) {}

gpu::PipelinePointer BlurGaussian::getBlurVPipeline() {
    return plainPipelines().vertical;
}

gpu::PipelinePointer BlurGaussian::getBlurHPipeline() {
    return plainPipelines().currentHorizontal();
}

void BlurGaussian::configure(const Config& config) {
    _parameters->setFilterRadiusScale(config.filterScale);
    const float mix = std::isnan(config.mix) ? 1.0f : std::max(0.0f, std::min(config.mix, 1.0f));
    _parameters->setOutputAlpha(mix);
    // Shared by every blur: the last configuration applied holds for all.
    plainPipelines().blended = mix < 1.0f;
}

void BlurGaussian::run(const RenderContextPointer& renderContext, const Input& inputs, Output& blurredFramebuffer) {
    const auto& source = inputs.get<0>();
    _generateOutputFramebuffer = inputs.get<1>();
    // A factor of 0 would divide by zero.
    _downsampleFactor = std::max(inputs.get<2>(), 1u);
    _parameters->setFilterGaussianTaps(inputs.get<3>(), inputs.get<4>());
    if (!source) {
        return;
    }
    auto* args = renderContext->args;

    const glm::uvec2 blurSize(source->getWidth() / _downsampleFactor, source->getHeight() / _downsampleFactor);
    const auto format = source->getRenderBuffer(0)._texture ? source->getRenderBufferTexture(0)->getTexelFormat()
                                                            : gpu::Element::COLOR_RGBA_32;
    if (_blurredFramebuffer && !hasSize(_blurredFramebuffer, blurSize)) {
        _blurredFramebuffer.reset();
    }
    if (!_blurredFramebuffer) {
        _blurredFramebuffer = makeBlurFramebuffer("blur", format, blurSize);
    }
    const auto sourceTexture = source->getRenderBufferTexture(0);
    const auto blurringTexture = _blurredFramebuffer->getRenderBufferTexture(0);

    gpu::FramebufferPointer destination = source;
    if (_generateOutputFramebuffer) {
        if (_outputFramebuffer && !hasSize(_outputFramebuffer, blurSize)) {
            _outputFramebuffer.reset();
        }
        if (!_outputFramebuffer) {
            _outputFramebuffer = makeBlurFramebuffer("blurOutput", format, blurSize);
        }
        destination = _outputFramebuffer;
    }
    blurredFramebuffer = destination;

    const glm::ivec4 viewport(0, 0, destination->getWidth(), destination->getHeight());
    _parameters->setWidthHeight(viewport.z, viewport.w, args->isStereo());
    _parameters->setTexcoordTransform(glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));

    const auto vertical = getBlurVPipeline();
    const auto horizontal = getBlurHPipeline();
    const bool clearOutput = _generateOutputFramebuffer;
    const auto parameters = _parameters;
    const auto blurring = _blurredFramebuffer;
    gpu::recordFrameBatch("BlurGaussian::run", *args->_context, [&](gpu::Batch& batch) {
        batch.enableStereo(false);
        batch.setViewportTransform(viewport);
        batch.setUniformBuffer(BLUR_PARAMS_BUFFER, parameters->getBuffer());

        batch.setFramebuffer(blurring);
        batch.clearColorFramebuffer(gpu::Framebuffer::BUFFER_COLOR0, glm::vec4(0.0f));
        batch.setPipeline(vertical);
        batch.setResourceTexture(BLUR_SOURCE_TEXTURE, sourceTexture);
        batch.draw(gpu::TRIANGLE_STRIP, 4);

        batch.setFramebuffer(destination);
        if (clearOutput) {
            batch.clearColorFramebuffer(gpu::Framebuffer::BUFFER_COLOR0, glm::vec4(0.0f));
        }
        batch.setPipeline(horizontal);
        batch.setResourceTexture(BLUR_SOURCE_TEXTURE, blurringTexture);
        batch.draw(gpu::TRIANGLE_STRIP, 4);

        batch.setResourceTexture(BLUR_SOURCE_TEXTURE, nullptr);
        batch.setUniformBuffer(BLUR_PARAMS_BUFFER, nullptr, 0, 0);
    });
}

BlurGaussianDepthAware::BlurGaussianDepthAware(bool generateNewOutput, const BlurParamsPointer& params)
    : _parameters(params ? params : std::make_shared<BlurParams>()), _generateOutputFramebuffer(generateNewOutput) {}

gpu::PipelinePointer BlurGaussianDepthAware::getBlurVPipeline() {
    return depthAwarePipelines().vertical;
}

gpu::PipelinePointer BlurGaussianDepthAware::getBlurHPipeline() {
    return depthAwarePipelines().horizontal;
}

} // namespace render
