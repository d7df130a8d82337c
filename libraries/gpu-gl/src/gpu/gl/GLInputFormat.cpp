// Input format keys and the element, type and primitive tables.

#include "GLInputFormat.h"

#include "gl/Config.h"
#include "gpu/Stream.h"

namespace gpu {
namespace gl {

namespace {

struct TypeInfo {
    GLenum type;
    uint32_t bytes;
    bool integer;
};

const TypeInfo TYPES[NUM_TYPES] = {
    {GL_FLOAT, 4, false},
    {GL_INT, 4, true},
    {GL_UNSIGNED_INT, 4, true},
    {GL_HALF_FLOAT, 2, false},
    {GL_SHORT, 2, true},
    {GL_UNSIGNED_SHORT, 2, true},
    {GL_BYTE, 1, true},
    {GL_UNSIGNED_BYTE, 1, true},
    {GL_INT, 4, false},
    {GL_UNSIGNED_INT, 4, false},
    {GL_SHORT, 2, false},
    {GL_UNSIGNED_SHORT, 2, false},
    {GL_BYTE, 1, false},
    {GL_UNSIGNED_BYTE, 1, false},
    {GL_UNSIGNED_BYTE, 1, false},
    {GL_INT_2_10_10_10_REV, 1, false},
    {0, 1, false},
};

// Locations used and components per location, by dimension.
const uint32_t LOCATIONS[NUM_DIMENSIONS][2] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 4}, {3, 3}, {4, 4}, {1, 1}};

const GLenum PRIMITIVES[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};

const TypeInfo& typeInfo(Type type) {
    return TYPES[type < NUM_TYPES ? type : F32];
}

} // namespace

GLInputFormat* GLInputFormat::sync(const Stream::Format& format) {
    if (auto* existing = dynamic_cast<GLInputFormat*>(format.getGPUObject())) {
        return existing;
    }
    auto* object = new GLInputFormat();
    object->key = format.getKey();
    format.setGPUObject(object);
    return object;
}

GLAttributeLayout attributeLayout(const Element& element) {
    const Type type = element.getType();
    const uint32_t dimension = element.getDimension() < NUM_DIMENSIONS ? element.getDimension() : SCALAR;
    const TypeInfo& info = typeInfo(type);
    GLAttributeLayout layout;
    layout.type = info.type;
    layout.locations = LOCATIONS[dimension][0];
    layout.components = LOCATIONS[dimension][1];
    layout.locationBytes = layout.components * info.bytes;
    layout.integer = info.integer;
    layout.normalized = type >= NORM_I32;
    return layout;
}

uint32_t typeToGL(Type type) {
    return typeInfo(type).type;
}

uint32_t typeBytes(Type type) {
    return typeInfo(type).bytes;
}

uint32_t primitiveToGL(uint32_t primitive) {
    return primitive < sizeof(PRIMITIVES) / sizeof(PRIMITIVES[0]) ? PRIMITIVES[primitive] : GL_POINTS;
}

} // namespace gl
} // namespace gpu
