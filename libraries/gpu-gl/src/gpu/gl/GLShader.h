#pragma once

// The GL programs of a program shader, one per variant (mono, stereo). Its names go back to the
// backend when the shader dies, wherever that is.

#include <array>
#include <memory>
#include <string>
#include <unordered_map>

#include "gpu/Forward.h"
#include "shaders/Shaders.h"

namespace gpu {
namespace gl {

class GLBackend;

class GLShader : public GPUObject {
public:
    GLShader(const std::weak_ptr<GLBackend>& backend) : _backend(backend) {}
    ~GLShader() override;

    // Compiles and links every variant on first use; null when any stage fails (the logs say why).
    static GLShader* sync(GLBackend& backend, const Shader& program, shader::Dialect dialect);

    uint32_t program(shader::Variant variant) const { return _programs[size_t(variant)]; }
    // The GL location of a uniform the shaders place at a fixed location; -1 when the program has
    // no such uniform. Without explicit locations in the text, GL chose its own at link.
    int32_t uniformLocation(shader::Variant variant, int32_t location) const;

private:
    std::weak_ptr<GLBackend> _backend;
    std::array<uint32_t, 2> _programs{{0, 0}};
    std::array<std::unordered_map<int32_t, int32_t>, 2> _uniformLocations;
    bool _remapped{false};
};

} // namespace gl
} // namespace gpu
