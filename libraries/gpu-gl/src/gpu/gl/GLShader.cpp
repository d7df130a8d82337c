// Program compilation from the compiled-in sources.

#include "GLShader.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include "gl/Config.h"
#include "gl/GLLogging.h"
#include "gpu/Shader.h"

#include "GLBackend.h"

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

} // namespace

std::unordered_map<std::string, int32_t> GLShader::explicitUniformLocations(const std::string& text) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(layout\(location\s*=\s*(\d+)\)\s*uniform\s+\w+\s+(\w+))"));
    std::unordered_map<std::string, int32_t> result;
    auto matches = pattern.globalMatch(QString::fromStdString(text));
    while (matches.hasNext()) {
        const auto match = matches.next();
        result[match.captured(2).toStdString()] = match.captured(1).toInt();
    }
    return result;
}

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
    for (const shader::Variant variant : shader::allVariants()) {
        std::vector<GLuint> stages;
        std::string failure;
        for (const auto& stage : program.getShaders()) {
            const GLenum type = stageType(stage->getType());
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
        logs.push_back({failure, linked != 0});
        if (!linked) {
            qCWarning(glLogging).noquote() << "Program failed to build:" << QString::fromStdString(failure);
            self->setCompilationLogs(logs);
            return nullptr;
        }
        object->_programs[size_t(variant)] = linked;
        if (dialect != shader::Dialect::glsl450) {
            // The text lost its explicit locations: map the shaders' locations to the linked ones by
            // name, skipping uniforms the shaders don't place.
            const auto linkedLocations = activeUniforms(linked);
            object->_remapped = true;
            auto& map = object->_uniformLocations[size_t(variant)];
            for (const auto& stage : program.getShaders()) {
                const auto placed = explicitUniformLocations(
                    stage->getSource().getDialectVariantSource(shader::Dialect::glsl450, variant).glsl);
                for (const auto& entry : placed) {
                    const auto found = linkedLocations.find(entry.first);
                    if (found != linkedLocations.end()) {
                        map[entry.second] = found->second;
                    }
                }
            }
        }
    }
    self->setCompilationLogs(logs);
    auto* result = object.release();
    program.setGPUObject(result);
    return result;
}

} // namespace gl
} // namespace gpu
