#pragma once

// One shader stage, or a program of stages, from the compiled-in sources. Stages and programs made by
// id are shared through process-wide caches of weak references.

#include <string>
#include <vector>

#include "Forward.h"
#include "shaders/Shaders.h"

namespace gpu {

class Shader : public GPUObjectHolder {
public:
    enum Type : int32_t {
        VERTEX = 0,
        PIXEL = 1,
        GEOMETRY = 2,
        NUM_DOMAINS = 3,
        PROGRAM = 4,
    };
    using ID = uint32_t;
    using Source = shader::Source;

    struct CompilationLog {
        std::string message;
        bool compiled{false};
    };
    using CompilationLogs = std::vector<CompilationLog>;

    static ShaderPointer createVertex(ID id);
    static ShaderPointer createPixel(ID id);
    static ShaderPointer createProgramById(uint32_t programId);
    static ShaderPointer createOrReuseDomainShader(Type type, ID id);
    static ShaderPointer createOrReuseProgramShader(Type type, const ShaderPointer& vertex,
                                                    const ShaderPointer& geometry, const ShaderPointer& pixel);
    static ShaderPointer createVertex(const Source& source);
    static ShaderPointer createPixel(const Source& source);
    static ShaderPointer createProgram(const ShaderPointer& vertex, const ShaderPointer& pixel);
    static const Source& sourceForId(ID id) { return Source::get(id); }

    Shader(Type type, const Source& source);
    Shader(Type type, const Shaders& shaders);

    Type getType() const { return _type; }
    bool isProgram() const { return _type > NUM_DOMAINS; }
    const Source& getSource() const { return _source; }
    int32_t getID() const { return _source.id; }
    const Shaders& getShaders() const { return _shaders; }

    shader::Reflection getReflection(shader::Dialect dialect, shader::Variant variant) const;
    shader::Reflection getReflection() const { return getReflection(shader::Dialect(0), shader::Variant(0)); }

    void countCompilationAttempt() { ++_numCompilationAttempts; }
    int32_t getNumCompilationAttempts() const { return _numCompilationAttempts; }
    void setCompilationLogs(const CompilationLogs& logs) { _compilationLogs = logs; }
    const CompilationLogs& getCompilationLogs() const { return _compilationLogs; }
    // Set by a backend once compiling failed, so it isn't tried again.
    void setCompilationHasFailed(bool failed) { _compilationHasFailed = failed; }
    bool compilationHasFailed() const { return _compilationHasFailed; }

private:
    Source _source;
    Shaders _shaders;
    Type _type;
    int32_t _numCompilationAttempts{0};
    CompilationLogs _compilationLogs;
    bool _compilationHasFailed{false};
};

} // namespace gpu
