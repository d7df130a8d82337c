#pragma once

// The GL mirror of a GPU object: its GL name and the backend that made it, which deletes the name
// a frame after the mirror dies.

#include <cstdint>
#include <memory>

#include "gpu/Forward.h"

namespace gpu {
namespace gl {

class GLBackend;

template <typename GPUType>
struct GLObject : public GPUObject {
    // Throws std::bad_weak_ptr for a backend no shared pointer owns.
    GLObject(const std::weak_ptr<GLBackend>& backend, const GPUType& gpuObject, uint32_t id)
        : _gpuObject(gpuObject), _id(id), _backend(backend.lock()) {}

    const GPUType& _gpuObject;
    uint32_t _id;
    const std::weak_ptr<GLBackend> _backend;
};

} // namespace gl
} // namespace gpu
