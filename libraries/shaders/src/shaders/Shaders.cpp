#include "Shaders.h"

#include <mutex>
#include <unordered_map>

namespace shader {

namespace {

// Stand-in table until the shader library is compiled in: (vertex id, pixel id) pairs.
const uint32_t PROGRAMS[][2] = {{1, 1}, {1, 2}, {7, 3}};

} // namespace

void Reflection::merge(const Reflection& other) {
    inputs.insert(other.inputs.begin(), other.inputs.end());
    outputs.insert(other.outputs.begin(), other.outputs.end());
    textures.insert(other.textures.begin(), other.textures.end());
    uniforms.insert(other.uniforms.begin(), other.uniforms.end());
    ubos.insert(other.ubos.begin(), other.ubos.end());
    ssbos.insert(other.ssbos.begin(), other.ssbos.end());
    inputNames.insert(other.inputNames.begin(), other.inputNames.end());
    outputNames.insert(other.outputNames.begin(), other.outputNames.end());
    textureNames.insert(other.textureNames.begin(), other.textureNames.end());
    uniformNames.insert(other.uniformNames.begin(), other.uniformNames.end());
    uboNames.insert(other.uboNames.begin(), other.uboNames.end());
    ssboNames.insert(other.ssboNames.begin(), other.ssboNames.end());
}

Source& Source::operator=(const Source& other) {
    name = other.name;
    dialectSources = other.dialectSources;
    return *this;
}

const Source& Source::get(uint32_t id) {
    static std::mutex mutex;
    static std::unordered_map<uint32_t, Source> sources;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = sources.find(id);
    if (found == sources.end()) {
        Source source;
        source.id = int32_t(id);
        source.name = "shader_" + std::to_string(id);
        found = sources.emplace(id, source).first;
    }
    return found->second;
}

const Reflection& Source::getReflection(Dialect dialect, Variant variant) const {
    static const Reflection empty;
    const auto byDialect = dialectSources.find(dialect);
    if (byDialect == dialectSources.end()) {
        return empty;
    }
    const auto byVariant = byDialect->second.find(variant);
    return byVariant == byDialect->second.end() ? empty : byVariant->second.reflection;
}

const std::vector<uint32_t>& allProgramIds() {
    static const std::vector<uint32_t> ids = [] {
        std::vector<uint32_t> result;
        for (const auto& program : PROGRAMS) {
            result.push_back((program[0] << 16) | program[1]);
        }
        return result;
    }();
    return ids;
}

} // namespace shader
