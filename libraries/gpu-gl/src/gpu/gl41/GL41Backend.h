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

protected:
    void resetInputStage() override;
    void updateInput() override;
    void initTransform() override;
    void transferTransformState(const Batch& batch) override;
    void updateTransform(const Batch& batch) override;
    shader::Dialect shaderDialect() const override { return shader::Dialect::glsl410; }
};

} // namespace gl41
} // namespace gpu
