#pragma once

// Base of buffers and textures: something with a byte size and, later, a backend object.

#include "Forward.h"

namespace gpu {

class Resource : public GPUObjectHolder {
public:
    virtual Size getSize() const = 0;
    virtual ~Resource() = default;
};

} // namespace gpu
