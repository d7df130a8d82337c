#pragma once

// The OpenGL 4.1 executor: compiles the 4.10 dialect.

#include "gpu/gl/GLBackend.h"

namespace gpu {
namespace gl41 {

class GL41Backend : public gl::GLBackend {
public:
    GL41Backend() = default;
    ~GL41Backend() override;

    const char* getName() const override { return "GL41"; }
    bool supportedTextureFormat(const Element& format) override;
    void do_copySavedViewProjectionTransformToBuffer(const Batch& batch, size_t paramOffset) override;

    // Texture mirrors (GL41BackendTexture.h).
    class GL41Texture;
    class GL41FixedAllocationTexture;
    class GL41AttachmentTexture;
    class GL41StrictResourceTexture;
    class GL41VariableAllocationTexture;
    class GL41ResourceTexture;
    gl::GLTexture* syncGPUObject(const TexturePointer& texture) override;
    gl::GLFramebuffer* newFramebufferObject(const Framebuffer& framebuffer) override;
    gl::GLBuffer* newBufferObject(const Buffer& buffer, uint32_t name) override;

protected:
    using gl::GLBackend::syncGPUObject;
    void resetInputStage() override;
    void updateInput() override;
    void initTransform() override;
    void transferTransformState(const Batch& batch) override;
    void updateTransform(const Batch& batch) override;
    shader::Dialect shaderDialect() const override { return shader::Dialect::glsl410; }
    // Resource buffers are read through texture-buffer views on the units from 35.
    bool bindResourceBuffer(uint32_t slot, const BufferPointer& buffer) override;
    void releaseResourceBuffer(uint32_t slot) override;
};

} // namespace gl41
} // namespace gpu
