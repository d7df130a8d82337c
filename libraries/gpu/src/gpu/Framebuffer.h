#pragma once

// A render target: up to eight colour views and one depth-stencil view sharing one size and sample
// count, or a stand-in for a swap chain.

#include <array>
#include <functional>
#include <string>

#include "Format.h"
#include "Texture.h"

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

class Transform;

namespace gpu {

class TextureView {
public:
    using TextureOperator = std::function<TexturePointer()>;

    TextureView() = default;
    TextureView(const TexturePointer& texture, uint16_t subresource = 0,
                const Element& element = Element::COLOR_RGBA_32)
        : _texture(texture), _subresource(subresource), _element(element) {}

    bool isValid() const { return bool(_texture); }

    TexturePointer _texture;
    uint16_t _subresource{0};
    Element _element{Element::COLOR_RGBA_32};
    TextureOperator _textureOperator;
};

// A ring of framebuffers advanced once per frame.
class SwapChain {
public:
    explicit SwapChain(const std::vector<FramebufferPointer>& framebuffers = {});
    virtual ~SwapChain() = default;

    uint8_t getSize() const { return uint8_t(_framebuffers.size()); }
    uint8_t getCurrentIndex() const { return _currentIndex; }
    void advance() { _currentIndex = getSize() ? uint8_t((_currentIndex + 1) % getSize()) : 0; }
    // The framebuffer at (current position + index) modulo the size; empty for an empty ring.
    FramebufferPointer get(int32_t index) const;

    uint16_t getWidth() const { return _width; }
    uint16_t getHeight() const { return _height; }
    uint16_t getNumSamples() const { return _samples; }

private:
    std::vector<FramebufferPointer> _framebuffers;
    uint16_t _width{0};
    uint16_t _height{0};
    uint16_t _samples{0};
    uint8_t _currentIndex{0};
};

class Framebuffer : public GPUObjectHolder {
public:
    static constexpr uint32_t MAX_NUM_RENDER_BUFFERS = 8;
    enum BufferMask : uint32_t {
        BUFFER_COLOR0 = 1,
        BUFFER_COLORS = 0xFF,
        BUFFER_DEPTH = 0x40000000,
        BUFFER_STENCIL = 0x80000000,
        BUFFER_DEPTHSTENCIL = 0xC0000000,
    };

    static FramebufferPointer create(const std::string& name);
    static FramebufferPointer create(const std::string& name, const SwapChainPointer& swapChain);
    static FramebufferPointer createWithColorBuffer(const std::string& name, const Element& colorFormat, uint16_t width,
                                                    uint16_t height);
    static FramebufferPointer createWithColorAndDepthBuffers(const std::string& name, const Element& colorFormat,
                                                             const Element& depthFormat, uint16_t width,
                                                             uint16_t height);

    explicit Framebuffer(const std::string& name) : _name(name) {}

    // The slot, or -1 for a swap chain, a slot above 7 or a texture that doesn't match.
    int32_t setRenderBuffer(uint32_t slot, const TexturePointer& texture, uint32_t subresource = 0);
    bool setDepthStencilBuffer(const TexturePointer& texture, const Element& format, uint32_t subresource = 0);
    bool setDepthBuffer(const TexturePointer& texture, const Element& format, uint32_t subresource = 0);
    bool setStencilBuffer(const TexturePointer& texture, const Element& format, uint32_t subresource = 0);
    void removeRenderBuffers();

    bool isSwapchain() const { return bool(_swapChain); }
    const SwapChainPointer& getSwapchain() const { return _swapChain; }
    uint16_t getWidth() const;
    uint16_t getHeight() const;
    uint16_t getNumSamples() const;

    const TextureView& getRenderBuffer(uint32_t slot) const;
    TexturePointer getRenderBufferTexture(uint32_t slot) const { return getRenderBuffer(slot)._texture; }
    const TextureView& getDepthStencilBuffer() const;
    Element getDepthStencilBufferFormat() const;
    uint32_t getDepthStencilBufferSubresource() const;

    const std::string& getName() const { return _name; }
    uint32_t getBufferMask() const { return _bufferMask; }
    Stamp getDepthStamp() const { return _depthStamp; }
    Stamp getColorStamp(uint32_t slot) const { return slot < MAX_NUM_RENDER_BUFFERS ? _colorStamps[slot] : 0; }

private:
    bool isCompatible(const TexturePointer& texture) const;
    bool attachDepthStencil(const TexturePointer& texture, const Element& format, uint32_t subresource);

    std::string _name;
    SwapChainPointer _swapChain;
    Stamp _depthStamp{0};
    std::array<Stamp, MAX_NUM_RENDER_BUFFERS> _colorStamps{};
    std::array<TextureView, MAX_NUM_RENDER_BUFFERS> _renderBuffers;
    TextureView _depthStencilBuffer;
    uint32_t _bufferMask{0};
    uint16_t _width{0};
    uint16_t _height{0};
    uint16_t _samples{0};
};

// (x ÷ w, y ÷ h, width ÷ w, height ÷ h) of a pixel rectangle within a size.
glm::vec4 normalizedRegion(const glm::ivec2& size, const glm::ivec4& region);
// Maps unit texture coordinates onto the rectangle.
Transform subregionTexcoordTransform(const glm::ivec2& size, const glm::ivec4& region);

} // namespace gpu
