// Loading the compiled-in bundle, the text to compile with replacements, and reflection documents.
#include "Shaders.h"

#include <mutex>
#include <stdexcept>
#include <unordered_set>

#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QResource>
#include <nlohmann/json.hpp>

#include "FileUtils.h"
#include "ProgramTable.h"

// The packed bundle, linked in as read-only data.
extern "C" const unsigned char _binary_shaders_rcc_start[];

namespace shader {

namespace {

const uint32_t SHADER_COUNT = 397;
// Replacement texts come from scripts and entity properties; a driver gets nothing larger.
const size_t MAX_REPLACEMENT_SIZE = 1024 * 1024;

Q_LOGGING_CATEGORY(shadersLog, "zorb.gl")

using json = nlohmann::json;

LocationMap parseSlotArray(const json& value, const char* slotKey) {
    LocationMap result;
    if (value.is_null()) {
        return result;
    }
    if (!value.is_array()) {
        throw json::type_error::create(302, "type must be array, but is " + std::string(value.type_name()), &value);
    }
    for (const auto& element : value) {
        const std::string name = element.at("name").get<std::string>();
        result[name] = element.at(slotKey).get<int32_t>();
    }
    return result;
}

std::unordered_set<std::string> findTextureBuffers(const json& value) {
    std::unordered_set<std::string> result;
    if (value.is_null()) {
        return result;
    }
    if (!value.is_array()) {
        throw json::type_error::create(302, "type must be array, but is " + std::string(value.type_name()), &value);
    }
    for (const auto& element : value) {
        if (element.at("type").get<std::string>() == "samplerBuffer") {
            result.insert(element.at("name").get<std::string>());
        }
    }
    return result;
}

void mergeSlotMap(LocationMap& target, const LocationMap& other) {
    for (const auto& entry : other) {
        const auto found = target.find(entry.first);
        if (found == target.end()) {
            target.insert(entry);
        } else if (found->second != entry.second) {
            throw std::runtime_error("Invalid reflection for merging");
        }
    }
}

void invert(const LocationMap& forward, ReverseLocationMap& inverse) {
    inverse.clear();
    inverse.reserve(forward.size());
    for (const auto& entry : forward) {
        inverse.emplace(entry.second, entry.first);
    }
}

using SourceTable = std::unordered_map<uint32_t, Source>;

SourceTable& sourceTable() {
    static SourceTable table;
    return table;
}

void initShaderSources() {
    QResource::registerResource(_binary_shaders_rcc_start);
    SourceTable& table = sourceTable();
    table.clear();
    for (const uint32_t id : allShaders()) {
        table.emplace(id, Source::loadSource(id));
    }
    for (const uint32_t id : extraShaders()) {
        table.emplace(id, Source::loadSource(id));
    }
}

} // namespace

const std::vector<Dialect>& allDialects() {
    static const std::vector<Dialect> dialects{Dialect::glsl450, Dialect::glsl410};
    return dialects;
}

const std::vector<Variant>& allVariants() {
    static const std::vector<Variant> variants{Variant::Mono, Variant::Stereo};
    return variants;
}

void Reflection::parse(const std::string& text) {
    if (text.empty()) {
        return;
    }
    const json root = json::parse(text);
    if (root.is_object()) {
        const auto read = [&root](const char* key, const char* slotKey, LocationMap& target) {
            const auto found = root.find(key);
            if (found != root.end()) {
                target = parseSlotArray(*found, slotKey);
            }
        };
        read("inputs", "location", inputs);
        read("outputs", "location", outputs);
        read("ssbos", "binding", resourceBuffers);
        read("ubos", "binding", uniformBuffers);
        read("textures", "binding", textures);
        // Written by our shader build from the module: plain uniforms and their locations.
        read("uniforms", "location", uniforms);
        const auto texturesValue = root.find("textures");
        if (texturesValue != root.end()) {
            const auto textureBuffers = findTextureBuffers(*texturesValue);
            if (!textureBuffers.empty()) {
                if (!resourceBuffers.empty()) {
                    throw std::runtime_error("Input shader has both SSBOs and texture buffers defined");
                }
                for (const auto& name : textureBuffers) {
                    resourceBuffers[name] = textures[name];
                    textures.erase(name);
                }
            }
        }
    }
    updateInverses();
}

void Reflection::merge(const Reflection& other) {
    mergeSlotMap(textures, other.textures);
    mergeSlotMap(uniforms, other.uniforms);
    mergeSlotMap(uniformBuffers, other.uniformBuffers);
    mergeSlotMap(resourceBuffers, other.resourceBuffers);
    updateInverses();
}

void Reflection::updateInverses() {
    invert(inputs, inputsInverse);
    invert(outputs, outputsInverse);
    invert(textures, texturesInverse);
    invert(uniformBuffers, uniformBuffersInverse);
    invert(resourceBuffers, resourceBuffersInverse);
    invert(uniforms, uniformsInverse);
}

const char* dialectPath(Dialect dialect) {
    switch (dialect) {
    case Dialect::glsl450:
        return "/450/";
    case Dialect::glsl410:
        return "/410/";
    }
    throw std::runtime_error("Invalid dialect");
}

std::string loadResourceText(const std::string& path) {
    const QString qpath = QString::fromStdString(path);
    if (!QFile::exists(qpath)) {
        return std::string();
    }
    return readWholeFile(qpath).toStdString();
}

DialectVariantSource loadVariantSource(const std::string& prefix) {
    DialectVariantSource result;
    result.scribe = loadResourceText(prefix + "scribe");
    QFile spirv(QString::fromStdString(prefix + "spirv"));
    if (spirv.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = spirv.readAll();
        result.spirv.assign(bytes.begin(), bytes.end());
    }
    result.glsl = loadResourceText(prefix + "glsl");
    result.reflection.parse(loadResourceText(prefix + "json"));
    return result;
}

VariantMap loadDialectSources(Dialect dialect, uint32_t id) {
    const std::string base = ":/shaders/" + std::to_string(id) + dialectPath(dialect);
    VariantMap result;
    result[Variant::Mono] = loadVariantSource(base);
    DialectVariantSource stereo = loadVariantSource(base + "stereo/");
    if (!stereo.scribe.empty()) {
        result[Variant::Stereo] = std::move(stereo);
    }
    return result;
}

Source Source::loadSource(uint32_t id) {
    Source source;
    source.id = id;
    source.name = loadResourceText(":/shaders/" + std::to_string(id) + "/name");
    for (const Dialect dialect : allDialects()) {
        source.dialectSources[dialect] = loadDialectSources(dialect, id);
    }
    return source;
}

Source& Source::operator=(const Source& other) {
    name = other.name;
    dialectSources = other.dialectSources;
    replacements = other.replacements;
    return *this;
}

const Source& Source::get(uint32_t id) {
    static std::once_flag once;
    static const Source empty;
    // A failed build throws out of call_once, which leaves the flag unset for the next caller.
    std::call_once(once, initShaderSources);
    const SourceTable& table = sourceTable();
    const auto found = table.find(id);
    return found == table.end() ? empty : found->second;
}

const DialectVariantSource& Source::getDialectVariantSource(Dialect dialect, Variant variant) const {
    const auto byDialect = dialectSources.find(dialect);
    if (byDialect == dialectSources.end()) {
        throw std::runtime_error("Dialect source not found");
    }
    const auto byVariant = byDialect->second.find(variant);
    if (byVariant == byDialect->second.end()) {
        throw std::runtime_error("Variant source not found");
    }
    return byVariant->second;
}

std::string Source::getSource(Dialect dialect, Variant variant) const {
    const DialectVariantSource& record = getDialectVariantSource(dialect, variant);
    if (!replacements.empty()) {
        std::string text = record.scribe;
        if (doReplacements(text)) {
            return text;
        }
    }
    return record.glsl.empty() ? record.scribe : record.glsl;
}

const Reflection& Source::getReflection(Dialect dialect, Variant variant) const {
    return getDialectVariantSource(dialect, variant).reflection;
}

bool Source::doReplacements(std::string& text) const {
    bool applied = false;
    for (const auto& replacement : replacements) {
        const std::string& key = replacement.first;
        if (replacement.second.size() > MAX_REPLACEMENT_SIZE) {
            qCWarning(shadersLog) << "Shader replacement" << QString::fromStdString(key)
                                  << "too large:" << replacement.second.size() << "bytes";
            continue;
        }
        const size_t begin = text.find(key + "_BEGIN");
        if (begin != std::string::npos) {
            const size_t end = text.find(key + "_END", begin);
            if (end != std::string::npos) {
                text.replace(begin, end - begin, replacement.second);
                applied = true;
                continue;
            }
        }
        const size_t plain = text.find(key);
        if (plain != std::string::npos) {
            text.replace(plain, key.size(), replacement.second);
            applied = true;
        }
    }
    return applied;
}

const std::vector<uint32_t>& allShaders() {
    static const std::vector<uint32_t> ids = [] {
        std::vector<uint32_t> result;
        for (uint32_t id = 1; id <= SHADER_COUNT; ++id) {
            result.push_back(id);
        }
        return result;
    }();
    return ids;
}

const std::vector<uint32_t>& extraShaders() {
    static const std::vector<uint32_t> ids{DRAW_QUAD_VOLUME_PIXEL_SHADER};
    return ids;
}

const std::vector<uint32_t>& allPrograms() {
    static const std::vector<uint32_t> ids = [] {
        std::vector<uint32_t> result;
        for (const auto& program : PROGRAM_TABLE) {
            result.push_back(uint32_t(program[0]) << 16 | program[1]);
        }
        return result;
    }();
    return ids;
}

} // namespace shader
