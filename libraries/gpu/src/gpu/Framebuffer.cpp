#include "Framebuffer.h"

#include "Transform.h"

namespace gpu {

namespace {
const TextureView& emptyView() {
    static const TextureView view;
    return view;
}
} // namespace

SwapChain::SwapChain(const std::vector<FramebufferPointer>& framebuffers) : _framebuffers(framebuffers) {
    if (_framebuffers.size() > 255) {
        _framebuffers.resize(255);
    }
    if (!_framebuffers.empty() && _framebuffers.front()) {
        _width = _framebuffers.front()->getWidth();
        _height = _framebuffers.front()->getHeight();
        _samples = _framebuffers.front()->getNumSamples();
    }
}

FramebufferPointer SwapChain::get(int32_t index) const {
    const int32_t size = getSize();
    if (size == 0) {
        return FramebufferPointer();
    }
    const int32_t position = ((int32_t(_currentIndex) + index) % size + size) % size;
    return _framebuffers[size_t(position)];
}

FramebufferPointer Framebuffer::create(const std::string& name) {
    return std::make_shared<Framebuffer>(name);
}

FramebufferPointer Framebuffer::create(const std::string& name, const SwapChainPointer& swapChain) {
    auto framebuffer = std::make_shared<Framebuffer>(name);
    framebuffer->_swapChain = swapChain;
    return framebuffer;
}

FramebufferPointer Framebuffer::createWithColorBuffer(const std::string& name, const Element& colorFormat,
                                                      uint16_t width, uint16_t height) {
    auto framebuffer = create(name);
    auto texture = Texture::createRenderBuffer(colorFormat, width, height, 1, Sampler(Sampler::FILTER_MIN_MAG_POINT));
    texture->setSource("Framebuffer::colorTexture");
    framebuffer->setRenderBuffer(0, texture, 0);
    return framebuffer;
}

FramebufferPointer Framebuffer::createWithColorAndDepthBuffers(const std::string& name, const Element& colorFormat,
                                                               const Element& depthFormat, uint16_t width,
                                                               uint16_t height) {
    auto framebuffer = create(name);
    const Sampler sampler(Sampler::FILTER_MIN_MAG_POINT);
    framebuffer->setRenderBuffer(0, Texture::createRenderBuffer(colorFormat, width, height, 1, sampler), 0);
    framebuffer->setDepthStencilBuffer(Texture::createRenderBuffer(depthFormat, width, height, 1, sampler), depthFormat,
                                       0);
    return framebuffer;
}

uint16_t Framebuffer::getWidth() const {
    return _swapChain ? _swapChain->getWidth() : _width;
}

uint16_t Framebuffer::getHeight() const {
    return _swapChain ? _swapChain->getHeight() : _height;
}

uint16_t Framebuffer::getNumSamples() const {
    return _swapChain ? _swapChain->getNumSamples() : _samples;
}

bool Framebuffer::isCompatible(const TexturePointer& texture) const {
    if (!texture) {
        return true;
    }
    if (texture->getType() == Texture::TYPE_1D) {
        return false;
    }
    if (_bufferMask == 0) {
        return true;
    }
    return texture->getWidth() == getWidth() && texture->getHeight() == getHeight() &&
           texture->getNumSamples() == getNumSamples();
}

int32_t Framebuffer::setRenderBuffer(uint32_t slot, const TexturePointer& texture, uint32_t subresource) {
    if (isSwapchain() || slot >= MAX_NUM_RENDER_BUFFERS || !isCompatible(texture)) {
        return -1;
    }
    if (texture && texture->source().empty()) {
        texture->setSource(_name + "::color::" + std::to_string(slot));
    }
    ++_colorStamps[slot];
    if (_bufferMask == 0) {
        _width = texture ? texture->getWidth() : 0;
        _height = texture ? texture->getHeight() : 0;
        _samples = texture ? texture->getNumSamples() : 0;
    }
    _renderBuffers[slot] = TextureView(texture, uint16_t(subresource));
    _bufferMask &= ~(uint32_t(1) << slot);
    if (texture) {
        _bufferMask |= uint32_t(1) << slot;
    }
    return int32_t(slot);
}

bool Framebuffer::attachDepthStencil(const TexturePointer& texture, const Element& format, uint32_t subresource) {
    if (isSwapchain() || !isCompatible(texture)) {
        return false;
    }
    if (texture && texture->source().empty()) {
        texture->setSource(_name + "::depthStencil");
    }
    ++_depthStamp;
    if (_bufferMask == 0) {
        _width = texture ? texture->getWidth() : 0;
        _height = texture ? texture->getHeight() : 0;
        _samples = texture ? texture->getNumSamples() : 0;
    }
    _depthStencilBuffer = TextureView(texture, uint16_t(subresource), format);
    _bufferMask &= ~uint32_t(BUFFER_DEPTHSTENCIL);
    return true;
}

bool Framebuffer::setDepthStencilBuffer(const TexturePointer& texture, const Element& format, uint32_t subresource) {
    if (!attachDepthStencil(texture, format, subresource)) {
        return false;
    }
    if (texture) {
        switch (format.getSemantic()) {
        case DEPTH:
            _bufferMask |= BUFFER_DEPTH;
            break;
        case STENCIL:
            _bufferMask |= BUFFER_STENCIL;
            break;
        case DEPTH_STENCIL:
            _bufferMask |= BUFFER_DEPTHSTENCIL;
            break;
        default:
            break;
        }
    }
    return true;
}

bool Framebuffer::setDepthBuffer(const TexturePointer& texture, const Element& format, uint32_t subresource) {
    if (!attachDepthStencil(texture, format, subresource)) {
        return false;
    }
    if (texture) {
        if (format.getSemantic() != DEPTH && format.getSemantic() != DEPTH_STENCIL) {
            return false;
        }
        _bufferMask |= BUFFER_DEPTH;
    }
    return true;
}

bool Framebuffer::setStencilBuffer(const TexturePointer& texture, const Element& format, uint32_t subresource) {
    if (!attachDepthStencil(texture, format, subresource)) {
        return false;
    }
    if (texture) {
        if (format.getSemantic() != STENCIL && format.getSemantic() != DEPTH_STENCIL) {
            return false;
        }
        _bufferMask |= BUFFER_STENCIL;
    }
    return true;
}

void Framebuffer::removeRenderBuffers() {
    if (isSwapchain()) {
        return;
    }
    _bufferMask &= BUFFER_DEPTHSTENCIL;
    for (auto& view : _renderBuffers) {
        view = TextureView();
    }
    if (_bufferMask == 0) {
        _width = _height = _samples = 0;
    }
}

const TextureView& Framebuffer::getRenderBuffer(uint32_t slot) const {
    if (isSwapchain() || slot >= MAX_NUM_RENDER_BUFFERS) {
        return emptyView();
    }
    return _renderBuffers[slot];
}

const TextureView& Framebuffer::getDepthStencilBuffer() const {
    return isSwapchain() ? emptyView() : _depthStencilBuffer;
}

Element Framebuffer::getDepthStencilBufferFormat() const {
    return getDepthStencilBuffer()._element;
}

uint32_t Framebuffer::getDepthStencilBufferSubresource() const {
    return isSwapchain() ? 0 : _depthStencilBuffer._subresource;
}

glm::vec4 normalizedRegion(const glm::ivec2& size, const glm::ivec4& region) {
    const glm::vec2 dimensions(size);
    return glm::vec4(float(region.x) / dimensions.x, float(region.y) / dimensions.y, float(region.z) / dimensions.x,
                     float(region.w) / dimensions.y);
}

Transform subregionTexcoordTransform(const glm::ivec2& size, const glm::ivec4& region) {
    const glm::vec4 normalized = normalizedRegion(size, region);
    Transform transform;
    transform.setTranslation(glm::vec3(normalized.x, normalized.y, 0.0f));
    const glm::vec3 scale(normalized.z, normalized.w, 1.0f);
    if (isNonZeroScale(scale)) {
        transform.setScale(scale);
    }
    return transform;
}

} // namespace gpu
