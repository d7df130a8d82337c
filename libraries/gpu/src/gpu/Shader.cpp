#include "Shader.h"

#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "ProfileRange.h"
#include "TraceCategories.h"

namespace gpu {

namespace {

using ProgramKey = std::tuple<int32_t, int32_t, int32_t>;

std::unordered_map<Shader::ID, std::weak_ptr<Shader>>& domainCache() {
    static std::unordered_map<Shader::ID, std::weak_ptr<Shader>> cache;
    return cache;
}

std::map<ProgramKey, std::weak_ptr<Shader>>& programCache() {
    static std::map<ProgramKey, std::weak_ptr<Shader>> cache;
    return cache;
}

// Programs are made by id from several threads at start-up (the program queue and the render jobs).
std::mutex& cacheMutex() {
    static std::mutex mutex;
    return mutex;
}

} // namespace

Shader::Shader(Type type, const Source& source) : _source(source), _type(type) {}

Shader::Shader(Type type, const Shaders& shaders) : _shaders(shaders), _type(type) {}

ShaderPointer Shader::createVertex(ID id) {
    return createOrReuseDomainShader(VERTEX, id);
}

ShaderPointer Shader::createPixel(ID id) {
    return createOrReuseDomainShader(PIXEL, id);
}

ShaderPointer Shader::createProgramById(uint32_t programId) {
    const ShaderPointer vertex = createOrReuseDomainShader(VERTEX, programId >> 16);
    const ShaderPointer pixel = createOrReuseDomainShader(PIXEL, programId & 0xFFFF);
    return createOrReuseProgramShader(PROGRAM, vertex, ShaderPointer(), pixel);
}

ShaderPointer Shader::createOrReuseDomainShader(Type type, ID id) {
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto& entry = domainCache()[id];
    if (ShaderPointer alive = entry.lock()) {
        return alive;
    }
    auto shader = std::make_shared<Shader>(type, Source::get(id));
    entry = shader;
    return shader;
}

ShaderPointer Shader::createOrReuseProgramShader(Type type, const ShaderPointer& vertex, const ShaderPointer& geometry,
                                                 const ShaderPointer& pixel) {
    ProfileRange range(traceApp(), QStringLiteral("createOrReuseProgramShader"), 0xff0000ff);
    if (!vertex || vertex->getType() != VERTEX || !pixel || pixel->getType() != PIXEL ||
        (geometry && geometry->getType() != GEOMETRY)) {
        return ShaderPointer();
    }
    const ProgramKey key(vertex->getID(), pixel->getID(), geometry ? geometry->getID() : 0);
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto& entry = programCache()[key];
    if (ShaderPointer alive = entry.lock()) {
        return alive;
    }
    Shaders stages{vertex, pixel};
    if (geometry) {
        stages.push_back(geometry);
    }
    auto program = std::make_shared<Shader>(type, stages);
    entry = program;
    return program;
}

ShaderPointer Shader::createVertex(const Source& source) {
    Source copy;
    copy = source;
    return std::make_shared<Shader>(VERTEX, copy);
}

ShaderPointer Shader::createPixel(const Source& source) {
    Source copy;
    copy = source;
    return std::make_shared<Shader>(PIXEL, copy);
}

ShaderPointer Shader::createProgram(const ShaderPointer& vertex, const ShaderPointer& pixel) {
    return std::make_shared<Shader>(PROGRAM, Shaders{vertex, pixel});
}

shader::Reflection Shader::getReflection(shader::Dialect dialect, shader::Variant variant) const {
    if (!isProgram()) {
        return _source.getReflection(dialect, variant);
    }
    shader::Reflection result;
    for (const auto& stage : _shaders) {
        if (stage) {
            result.merge(stage->getReflection(dialect, variant));
        }
    }
    if (_shaders.size() > 0 && _shaders[0]) {
        result.inputs = _shaders[0]->getReflection(dialect, variant).inputs;
    }
    if (_shaders.size() > 1 && _shaders[1]) {
        result.outputs = _shaders[1]->getReflection(dialect, variant).outputs;
    }
    return result;
}

} // namespace gpu
