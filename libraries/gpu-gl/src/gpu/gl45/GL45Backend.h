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

protected:
    shader::Dialect shaderDialect() const override { return shader::Dialect::glsl450; }
    // Resource buffers are shader storage buffers here.
    bool bindResourceBuffer(uint32_t slot, const BufferPointer& buffer) override;
    void releaseResourceBuffer(uint32_t slot) override;
};

} // namespace gl45
} // namespace gpu
