#pragma once

// Compiled-in shader sources and their reflection. For now the table of sources is empty and the
// program list is a small fixed table; the shader library fills both.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace shader {

enum class Dialect : uint8_t { glsl450 = 0, glsl410 = 1 };
enum class Variant : uint8_t { Mono = 0, Stereo = 1 };

using LocationMap = std::map<std::string, int32_t>;

// Names to locations and bindings, as the shader reflection JSON gives them.
struct Reflection {
    LocationMap inputs;
    LocationMap outputs;
    LocationMap textures;
    LocationMap uniforms;
    LocationMap ubos;
    LocationMap ssbos;
    std::set<std::string> inputNames;
    std::set<std::string> outputNames;
    std::set<std::string> textureNames;
    std::set<std::string> uniformNames;
    std::set<std::string> uboNames;
    std::set<std::string> ssboNames;

    // Adds the other reflection's entries; entries already present keep their value.
    void merge(const Reflection& other);
};

struct DialectVariantSource {
    std::string source;
    Reflection reflection;
};

class Source {
public:
    static const int32_t INVALID_SHADER = -1;

    Source() = default;
    Source(const Source& other) = default;
    // Copies the name and the sources but not the id.
    Source& operator=(const Source& other);

    // The compiled-in record of a shader id, built once; an unknown id gives a record with no text.
    static const Source& get(uint32_t id);

    const Reflection& getReflection(Dialect dialect, Variant variant) const;

    int32_t id{INVALID_SHADER};
    std::string name;
    std::map<Dialect, std::map<Variant, DialectVariantSource>> dialectSources;
};

// Every program id of the library: vertex shader id in the high 16 bits, pixel shader id in the low.
const std::vector<uint32_t>& allProgramIds();

} // namespace shader
