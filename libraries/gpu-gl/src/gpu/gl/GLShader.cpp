// Shader and program compilation from the compiled-in sources, through the binary cache.

#include "GLShader.h"

#include <QtCore/QString>

#include "ProfileRange.h"
#include "TraceCategories.h"
#include "gl/Config.h"
#include "gl/GLLogging.h"
#include "gpu/Shader.h"

#include "GLBackend.h"
#include "ProgramBinaryCache.h"

namespace gpu {
namespace gl {

namespace {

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
        char name[1024] = {};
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

std::string variantSource(const Shader& shader, shader::Dialect dialect, shader::Variant variant) {
    if (!shader.isProgram()) {
        return shader.getSource().getSource(dialect, variant);
    }
    std::string text;
    for (const auto& stage : shader.getShaders()) {
        if (stage) {
            text += stage->getSource().getSource(dialect, variant);
        }
    }
    return text;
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
    if (!program) {
        qCDebug(glLogging) << "GLShader::compileProgram - failed to create the gl program object";
        return 0;
    }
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
    const auto& map = _shaderObjects[size_t(variant)].uniformRemap;
    const auto found = map.find(location);
    if (found == map.end()) {
        qWarning().noquote() << QStringLiteral("Unexpected location requested for shader: #%1").arg(location);
        return -1;
    }
    return found->second;
}

GLShader::~GLShader() {
    auto backend = _backend.lock();
    if (!backend) {
        return;
    }
    for (const auto& object : _shaderObjects) {
        if (object.glshader) {
            backend->releaseShader(object.glshader);
        }
        if (object.glprogram) {
            backend->releaseProgram(object.glprogram);
        }
    }
}

bool GLShader::compileShader(uint32_t type, const std::vector<std::string>& sources, uint32_t& name,
                             std::string& message) {
    if (sources.empty()) {
        qCDebug(glLogging) << "GLShader::compileShader - no GLSL shader source code ? so failed to create";
        return false;
    }
    const GLuint shader = glCreateShader(type);
    if (!shader) {
        qCDebug(glLogging) << "GLShader::compileShader - failed to create the gl shader object";
        return false;
    }
    std::vector<const GLchar*> strings;
    for (const auto& text : sources) {
        strings.push_back(text.c_str());
    }
    glShaderSource(shader, GLsizei(strings.size()), strings.data(), nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    message.clear();
    if (length > 0) {
        std::string log(size_t(length), '\0');
        glGetShaderInfoLog(shader, length, nullptr, &log[0]);
        message = log.c_str();
    }
    if (compiled) {
        if (!message.empty()) {
            qCWarning(glLogging) << "GLShader::compileShader - Success:";
            qCWarning(glLogging).noquote() << QString::fromStdString(message);
        }
        name = shader;
        return true;
    }
    qCCritical(glLogging) << "GLShader::compileShader - failed to compile the gl shader object:";
    int lineNumber = 0;
    for (const auto& text : sources) {
        for (const QString& line : QString::fromStdString(text).split(QLatin1Char('\n'))) {
            qCCritical(glLogging).noquote()
                << QStringLiteral("%1: %2").arg(QStringLiteral("%1").arg(lineNumber++, 5, 10, QLatin1Char('0')), line);
        }
    }
    qCCritical(glLogging).noquote() << "GLShader::compileShader - errors:" << QString::fromStdString(message);
    glDeleteShader(shader);
    return false;
}

uint32_t GLShader::compileProgram(const std::vector<uint32_t>& shaders, std::string& message) {
    const GLuint program = glCreateProgram();
    if (!program) {
        qCDebug(glLogging) << "GLShader::compileProgram - failed to create the gl program object";
        return 0;
    }
    for (const uint32_t shader : shaders) {
        glAttachShader(program, shader);
    }
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    message.clear();
    if (length > 0) {
        std::string log(size_t(length), '\0');
        glGetProgramInfoLog(program, length, nullptr, &log[0]);
        message = log.c_str();
    }
    if (!linked) {
        qCDebug(glLogging).noquote() << "GLShader::compileProgram -  failed to LINK the gl program object :"
                                     << QString::fromStdString(message);
        glDeleteProgram(program);
        return 0;
    }
    if (!message.empty()) {
        qCDebug(glLogging).noquote() << "GLShader::compileProgram -  success:" << QString::fromStdString(message);
    }
    return program;
}

GLShader* GLShader::sync(GLBackend& backend, const Shader& shader, shader::Dialect dialect) {
    if (auto* existing = dynamic_cast<GLShader*>(shader.getGPUObject())) {
        return existing;
    }
    GLShader* result = nullptr;
    {
        ProfileRange range(traceRender(), QStringLiteral("/GLShader::sync"), 0xff0000ff);
        if (shader.isProgram()) {
            result = compileBackendProgram(backend, shader, dialect);
        } else if (shader.getType() < Shader::NUM_DOMAINS) {
            result = compileBackendShader(backend, shader, dialect);
        }
        if (result) {
            shader.setGPUObject(result);
        }
    }
    glFinish();
    return result;
}

GLShader* GLShader::compileBackendShader(GLBackend& backend, const Shader& shader, shader::Dialect dialect) {
    auto* self = const_cast<Shader*>(&shader);
    const GLenum type = stageType(shader.getType());
    self->countCompilationAttempt();
    Shader::CompilationLogs logs(shader::allVariants().size());
    std::unique_ptr<GLShader> object(new GLShader(backend.weak_from_this()));
    for (const shader::Variant variant : shader::allVariants()) {
        auto& log = logs[size_t(variant)];
        uint32_t name = 0;
        log.compiled = compileShader(type, {variantSource(shader, dialect, variant)}, name, log.message);
        if (!log.compiled) {
            qCWarning(gpugllogging).noquote()
                << "GLBackend::compileBackendProgram - Shader didn't compile:\n" + QString::fromStdString(log.message);
            self->setCompilationLogs(logs);
            // The variants made so far go back to the backend with the object.
            return nullptr;
        }
        object->_shaderObjects[size_t(variant)].glshader = name;
    }
    self->setCompilationLogs(logs);
    return object.release();
}

GLShader* GLShader::compileBackendProgram(GLBackend& backend, const Shader& program, shader::Dialect dialect) {
    auto* self = const_cast<Shader*>(&program);
    self->countCompilationAttempt();
    Shader::CompilationLogs logs(shader::allVariants().size());
    std::unique_ptr<GLShader> object(new GLShader(backend.weak_from_this()));
    auto& cache = backend.programBinaryCache();
    // The variants linked so far go back to the backend with the object.
    auto fail = [&]() -> GLShader* {
        self->setCompilationLogs(logs);
        return nullptr;
    };
    for (const shader::Variant variant : shader::allVariants()) {
        auto& log = logs[size_t(variant)];
        const std::string text = variantSource(program, dialect, variant);
        const std::string key = ProgramBinaryCache::programCacheKey(text);
        GLuint linked = 0;
        CachedProgramBinary cached;
        if (cache.find(key, cached) && cached.format != 0 && !cached.binary.empty()) {
            linked = loadProgramBinary(cached);
            if (!linked) {
                cache.erase(key);
            }
        }
        if (!linked) {
            std::vector<uint32_t> stages;
            for (const auto& stage : program.getShaders()) {
                if (!stage) {
                    continue;
                }
                const GLShader* compiled = sync(backend, *stage, dialect);
                if (!compiled) {
                    qCWarning(gpugllogging)
                        << "GLBackend::compileBackendProgram - One of the shaders of the program is not compiled?";
                    log.compiled = false;
                    log.message = "Failed to compile, one of the shaders of the program is not compiled ?";
                    return fail();
                }
                stages.push_back(compiled->shader(variant));
            }
            linked = compileProgram(stages, log.message);
            if (!linked) {
                qCWarning(gpugllogging).noquote() << "GLBackend::compileBackendProgram - Program didn't link:\n" +
                                                         QString::fromStdString(log.message);
                log.compiled = false;
                return fail();
            }
            CachedProgramBinary entry;
            if (readProgramBinary(linked, entry)) {
                entry.source = text;
                cache.insert(key, entry);
            }
        }
        log.compiled = true;
        object->_shaderObjects[size_t(variant)].glprogram = linked;
        // Each plain uniform the reflection places at a location maps to its linked location, -1
        // when the linker dropped it.
        const auto linkedLocations = activeUniforms(linked);
        shader::Reflection reflection;
        try {
            reflection = program.getReflection(dialect, variant);
        } catch (const std::exception& error) {
            qCWarning(gpugllogging).noquote() << "Program reflection unusable:" << error.what();
        }
        auto& remap = object->_shaderObjects[size_t(variant)].uniformRemap;
        for (const auto& entry : reflection.uniforms) {
            const auto found = linkedLocations.find(entry.first);
            remap[entry.second] = found == linkedLocations.end() ? -1 : found->second;
        }
        if (dialect != shader::Dialect::glsl450) {
            // The text lost its explicit bindings.
            bindProgramLocations(linked, reflection, linkedLocations);
        }
    }
    self->setCompilationLogs(logs);
    return object.release();
}

} // namespace gl
} // namespace gpu
