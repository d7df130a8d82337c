#pragma once

// The GL side of a vertex input format: its key, by which the input stage tells formats apart, and
// the tables that turn elements, index types and primitives into GL terms.

#include <cstdint>
#include <string>

#include "gpu/Format.h"
#include "gpu/Forward.h"

namespace gpu {
namespace gl {

class GLInputFormat : public GPUObject {
public:
    // The format's GL object, made on first use and never rebuilt.
    static GLInputFormat* sync(const Stream::Format& format);

    std::string key;
};

struct GLAttributeLayout {
    uint32_t type;          // GL component type
    uint32_t components;    // per location
    uint32_t locations;     // consecutive locations the attribute takes
    uint32_t locationBytes; // distance between those locations
    bool integer;           // read with the integer pointer calls
    bool normalized;
};

GLAttributeLayout attributeLayout(const Element& element);
uint32_t typeToGL(Type type);
uint32_t typeBytes(Type type);
// GL_TRIANGLES and so on; GL_POINTS for values past the table.
uint32_t primitiveToGL(uint32_t primitive);

} // namespace gl
} // namespace gpu
