#pragma once

// Compiled-in shader sources and their reflection: one record per shader id with the text of every
// dialect and variant, found by shader id; program ids pair a vertex and a pixel shader.

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace shader {

enum class Dialect : uint8_t { glsl450 = 0, glsl410 = 1 };
enum class Variant : uint8_t { Mono = 0, Stereo = 1 };

using LocationMap = std::unordered_map<std::string, int32_t>;
using ReverseLocationMap = std::unordered_map<int32_t, std::string>;

// The platform's dialects in load order, and both variants.
const std::vector<Dialect>& allDialects();
const std::vector<Variant>& allVariants();

// Names to locations and bindings, as the reflection document of a compiled shader gives them; plain
// uniforms come from the document's "uniforms" list, which the shader build adds.
struct Reflection {
    LocationMap inputs;
    LocationMap outputs;
    LocationMap textures;
    LocationMap uniformBuffers;
    LocationMap resourceBuffers;
    LocationMap uniforms;

    ReverseLocationMap inputsInverse;
    ReverseLocationMap outputsInverse;
    ReverseLocationMap texturesInverse;
    ReverseLocationMap uniformBuffersInverse;
    ReverseLocationMap resourceBuffersInverse;
    ReverseLocationMap uniformsInverse;

    // Reads a reflection document; an empty text changes nothing. Malformed documents throw the JSON
    // library's errors.
    void parse(const std::string& json);
    // Adds the other record's textures, uniforms and buffers; a name bound to another slot throws.
    void merge(const Reflection& other);
    void updateInverses();
};

struct DialectVariantSource {
    std::string scribe;
    std::vector<uint8_t> spirv;
    std::string glsl;
    Reflection reflection;
};

using VariantMap = std::unordered_map<Variant, DialectVariantSource>;
using DialectMap = std::unordered_map<Dialect, VariantMap>;

class Source {
public:
    static constexpr uint32_t INVALID_SHADER = 0xFFFFFFFF;

    Source() = default;
    Source(const Source& other) = default;
    // Copies the name, the texts and the replacements but not the id: a copy is no compiled-in record.
    Source& operator=(const Source& other);

    // The compiled-in record of a shader id; an unknown id gives the empty record. Any thread.
    static const Source& get(uint32_t id);

    const DialectVariantSource& getDialectVariantSource(Dialect dialect, Variant variant) const;
    // The text to compile: the scribe text with the replacements applied when any applied, else the
    // cross-compiled text, else the scribe text.
    std::string getSource(Dialect dialect, Variant variant) const;
    const Reflection& getReflection(Dialect dialect, Variant variant) const;
    // Texts above 1 MiB are skipped with a warning.
    bool doReplacements(std::string& text) const;

    static Source loadSource(uint32_t id);

    uint32_t id{INVALID_SHADER};
    std::string name;
    DialectMap dialectSources;
    std::map<std::string, std::string> replacements;
};

DialectVariantSource loadVariantSource(const std::string& prefix);
VariantMap loadDialectSources(Dialect dialect, uint32_t id);
std::string loadResourceText(const std::string& path);
// "/450/" or "/410/"; any other value throws "Invalid dialect".
const char* dialectPath(Dialect dialect);

const std::vector<uint32_t>& allShaders();
// Shaders of our own after the catalogue: in the bundle and found by Source::get, but not among
// allShaders and in no program compiled ahead of use.
const std::vector<uint32_t>& extraShaders();
// The flat-colour pixel stage of the debug outlines, reading its colour from uniform buffer 0.
constexpr uint32_t DRAW_QUAD_VOLUME_PIXEL_SHADER = 398;
// The programs compiled ahead of use: vertex shader id in the high 16 bits, pixel shader id in the low.
const std::vector<uint32_t>& allPrograms();
inline const std::vector<uint32_t>& allProgramIds() {
    return allPrograms();
}

} // namespace shader
