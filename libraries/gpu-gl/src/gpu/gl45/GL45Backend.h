#pragma once

// The OpenGL 4.5 executor: compiles the 4.50 dialect.

#include "gpu/gl/GLBackend.h"

namespace gpu {
namespace gl45 {

class GL45Backend : public gl::GLBackend {
public:
    GL45Backend() = default;
    ~GL45Backend() override;

    const char* getName() const override { return "GL45"; }
    bool supportedTextureFormat(const Element& format) override;
    // With mobile, ETC2 and EAC instead of S3TC, RGTC and BPTC.
    static bool supportedTextureFormat(const Element& format, bool mobile);
    // Whether a GL vendor's sparse textures are trusted, logging the verdict.
    static bool sparseCapableVendor(const std::string& vendor);

    // Texture mirrors (GL45BackendTexture.h).
    class GL45Texture;
    class GL45FixedAllocationTexture;
    class GL45AttachmentTexture;
    class GL45StrictResourceTexture;
    class GL45VariableAllocationTexture;
    class GL45ResourceTexture;
    gl::GLTexture* syncGPUObject(const TexturePointer& texture) override;
    gl::GLFramebuffer* newFramebufferObject(const Framebuffer& framebuffer) override;

    void do_drawIndexedInstanced(const Batch& batch, size_t paramOffset) override;
    void do_multiDrawIndirect(const Batch& batch, size_t paramOffset) override;
    void do_multiDrawIndexedIndirect(const Batch& batch, size_t paramOffset) override;
    void do_copySavedViewProjectionTransformToBuffer(const Batch& batch, size_t paramOffset) override;
    void do_blit(const Batch& batch, size_t paramOffset) override;

protected:
    using gl::GLBackend::syncGPUObject;
    void resetInputStage() override;
    void updateInput() override;
    void initTransform() override;
    void transferTransformState(const Batch& batch) override;
    void updateTransform(const Batch& batch) override;
    void initTextureManagementStage() override;
    shader::Dialect shaderDialect() const override { return shader::Dialect::glsl450; }
    // Resource buffers are shader storage buffers here.
    bool bindResourceBuffer(uint32_t slot, const BufferPointer& buffer) override;
    void releaseResourceBuffer(uint32_t slot) override;

private:
    // Guards fallback chains that lead back to a paced texture.
    uint32_t _fallbackDepth{0};
};

} // namespace gl45
} // namespace gpu
