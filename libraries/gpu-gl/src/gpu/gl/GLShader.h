#pragma once

// The GL objects of a shader, one per variant (mono, stereo): a compiled shader object for a single
// stage, a linked program for a program. Its names go back to the backend when the shader dies,
// wherever that is.

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "gpu/Forward.h"
#include "shaders/Shaders.h"

namespace gpu {
namespace gl {

class GLBackend;

class GLShader : public GPUObject {
public:
    struct ShaderObject {
        uint32_t glshader{0};
        uint32_t glprogram{0};
        std::unordered_map<int32_t, int32_t> uniformRemap;
    };

    GLShader(const std::weak_ptr<GLBackend>& backend) : _backend(backend) {}
    ~GLShader() override;

    // Compiles every variant on first use; null when any fails (the shader's logs say why) and for
    // shader types GL doesn't compile.
    static GLShader* sync(GLBackend& backend, const Shader& shader, shader::Dialect dialect);

    // Compiles the strings as one shader object; on failure the text is dumped with line numbers.
    static bool compileShader(uint32_t type, const std::vector<std::string>& sources, uint32_t& name,
                              std::string& message);
    // Links the shader objects into a new program; 0 (nothing left behind) when it doesn't link.
    static uint32_t compileProgram(const std::vector<uint32_t>& shaders, std::string& message);

    uint32_t program(shader::Variant variant) const { return _shaderObjects[size_t(variant)].glprogram; }
    uint32_t shader(shader::Variant variant) const { return _shaderObjects[size_t(variant)].glshader; }
    // The linked location of a uniform the reflection places at a location; -1 when the linker
    // dropped it, and -1 with a warning when the reflection has none there.
    int32_t uniformLocation(shader::Variant variant, int32_t location) const;

private:
    static GLShader* compileBackendShader(GLBackend& backend, const Shader& shader, shader::Dialect dialect);
    static GLShader* compileBackendProgram(GLBackend& backend, const Shader& program, shader::Dialect dialect);

    std::weak_ptr<GLBackend> _backend;
    std::array<ShaderObject, 2> _shaderObjects;
};

} // namespace gl
} // namespace gpu
