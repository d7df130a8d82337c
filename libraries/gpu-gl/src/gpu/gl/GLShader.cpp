// Program compilation from the compiled-in sources.

#include "GLShader.h"

#include <QtCore/QString>

#include "gl/Config.h"
#include "gl/GLLogging.h"
#include "gpu/Shader.h"

#include "GLBackend.h"
#include "ProgramBinaryCache.h"

namespace gpu {
namespace gl {

namespace {

uint32_t compileStage(GLenum type, const std::string& text, std::string& log) {
    const GLuint name = glCreateShader(type);
    const char* source = text.c_str();
    glShaderSource(name, 1, &source, nullptr);
    glCompileShader(name);
    GLint ok = GL_FALSE;
    glGetShaderiv(name, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetShaderiv(name, GL_INFO_LOG_LENGTH, &length);
        std::string message(size_t(std::max(length, 1)), '\0');
        glGetShaderInfoLog(name, GLsizei(message.size()), nullptr, &message[0]);
        log = message.c_str();
        glDeleteShader(name);
        return 0;
    }
    return name;
}

GLenum stageType(Shader::Type type) {
    switch (type) {
    case Shader::VERTEX:
        return GL_VERTEX_SHADER;
    case Shader::PIXEL:
        return GL_FRAGMENT_SHADER;
    case Shader::GEOMETRY:
        return GL_GEOMETRY_SHADER;
    default:
        return 0;
    }
}

// Active uniforms by name, "[0]" of arrays stripped, to their linked locations.
std::unordered_map<std::string, int32_t> activeUniforms(GLuint program) {
    std::unordered_map<std::string, int32_t> result;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[256] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof(name), nullptr, &size, &type, name);
        std::string text(name);
        const auto bracket = text.find("[0]");
        if (bracket != std::string::npos && bracket + 3 == text.size()) {
            text.resize(bracket);
        }
        const GLint location = glGetUniformLocation(program, name);
        if (location >= 0) {
            result[text] = location;
        }
    }
    return result;
}

GLuint buildProgram(const Shader& program, shader::Dialect dialect, shader::Variant variant, std::string& failure) {
    std::vector<GLuint> stages;
    for (const auto& stage : program.getShaders()) {
        const GLenum type = stage ? stageType(stage->getType()) : 0;
        if (!type) {
            continue;
        }
        std::string log;
        const GLuint name = compileStage(type, stage->getSource().getSource(dialect, variant), log);
        if (!name) {
            failure = stage->getSource().name + ": " + log;
            break;
        }
        stages.push_back(name);
    }
    GLuint linked = 0;
    if (failure.empty()) {
        linked = glCreateProgram();
        for (const GLuint stage : stages) {
            glAttachShader(linked, stage);
        }
        glLinkProgram(linked);
        GLint ok = GL_FALSE;
        glGetProgramiv(linked, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            char message[4096] = {};
            glGetProgramInfoLog(linked, sizeof(message), nullptr, message);
            failure = std::string("link: ") + message;
            glDeleteProgram(linked);
            linked = 0;
        }
    }
    for (const GLuint stage : stages) {
        glDeleteShader(stage);
    }
    return linked;
}

// The 4.10 text declares no bindings: blocks and samplers get the slots the reflection gives them,
// the object transforms' texture buffer its fixed unit.
void bindProgramLocations(GLuint program, const shader::Reflection& reflection,
                          const std::unordered_map<std::string, int32_t>& linkedLocations) {
    for (const auto& block : reflection.uniformBuffers) {
        const GLuint index = glGetUniformBlockIndex(program, block.first.c_str());
        if (index != GL_INVALID_INDEX) {
            glUniformBlockBinding(program, index, GLuint(block.second));
        }
    }
    auto setUnit = [&](const std::string& name, int32_t unit) {
        const auto found = linkedLocations.find(name);
        if (found != linkedLocations.end()) {
            glProgramUniform1i(program, found->second, unit);
        }
    };
    for (const auto& texture : reflection.textures) {
        setUnit(texture.first, texture.second);
    }
    for (const auto& buffer : reflection.resourceBuffers) {
        setUnit(buffer.first, buffer.first == "transformObjectBuffer" ? 31 : buffer.second);
    }
}

// A binary the driver no longer takes fails its link check and is dropped.
GLuint loadProgramBinary(const CachedProgramBinary& entry) {
    const GLuint program = glCreateProgram();
    glProgramBinary(program, GLenum(entry.format), entry.binary.data(), GLsizei(entry.binary.size()));
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

bool readProgramBinary(GLuint program, CachedProgramBinary& entry) {
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length < 1) {
        return false;
    }
    entry.binary.resize(size_t(length));
    GLenum format = 0;
    glGetProgramBinary(program, length, nullptr, &format, entry.binary.data());
    entry.format = int32_t(format);
    return true;
}

} // namespace

int32_t GLShader::uniformLocation(shader::Variant variant, int32_t location) const {
    if (!_remapped) {
        return location;
    }
    const auto& map = _uniformLocations[size_t(variant)];
    const auto found = map.find(location);
    return found == map.end() ? -1 : found->second;
}

GLShader::~GLShader() {
    auto backend = _backend.lock();
    for (const uint32_t name : _programs) {
        if (name && backend) {
            backend->releaseProgram(name);
        }
    }
}

GLShader* GLShader::sync(GLBackend& backend, const Shader& program, shader::Dialect dialect) {
    if (auto* existing = dynamic_cast<GLShader*>(program.getGPUObject())) {
        return existing;
    }
    auto* self = const_cast<Shader*>(&program);
    self->countCompilationAttempt();
    std::unique_ptr<GLShader> object(new GLShader(backend.weak_from_this()));
    Shader::CompilationLogs logs;
    auto& cache = backend.programBinaryCache();
    for (const shader::Variant variant : shader::allVariants()) {
        std::string text;
        for (const auto& stage : program.getShaders()) {
            if (stage) {
                text += stage->getSource().getSource(dialect, variant);
            }
        }
        const std::string key = ProgramBinaryCache::programCacheKey(text);
        GLuint linked = 0;
        CachedProgramBinary cached;
        if (cache.find(key, cached)) {
            linked = loadProgramBinary(cached);
            if (!linked) {
                cache.erase(key);
            }
        }
        std::string failure;
        if (!linked) {
            linked = buildProgram(program, dialect, variant, failure);
            if (linked) {
                CachedProgramBinary entry;
                if (readProgramBinary(linked, entry)) {
                    entry.source = text;
                    cache.insert(key, entry);
                }
            }
        }
        logs.push_back({failure, linked != 0});
        if (!linked) {
            qCWarning(glLogging).noquote() << "Program failed to build:" << QString::fromStdString(failure);
            self->setCompilationLogs(logs);
            return nullptr;
        }
        object->_programs[size_t(variant)] = linked;
        if (dialect != shader::Dialect::glsl450) {
            // The text lost its explicit locations: map the locations the reflection gives each
            // plain uniform to the linked ones by name, skipping uniforms the linker dropped.
            const auto linkedLocations = activeUniforms(linked);
            object->_remapped = true;
            auto& map = object->_uniformLocations[size_t(variant)];
            shader::Reflection reflection;
            try {
                reflection = program.getReflection(dialect, variant);
            } catch (const std::exception& error) {
                qCWarning(glLogging).noquote() << "Program reflection unusable:" << error.what();
            }
            for (const auto& entry : reflection.uniforms) {
                const auto found = linkedLocations.find(entry.first);
                if (found != linkedLocations.end()) {
                    map[entry.second] = found->second;
                }
            }
            bindProgramLocations(linked, reflection, linkedLocations);
        }
    }
    self->setCompilationLogs(logs);
    auto* result = object.release();
    program.setGPUObject(result);
    return result;
}

} // namespace gl
} // namespace gpu
