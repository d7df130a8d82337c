#pragma once

// Keeps the streamed textures of a backend: which exist, and how many were added since the last
// memory pass (the 4.5 backend paces new ones by it).

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "gpu/Forward.h"

namespace gpu {
namespace gl {

class GLTextureTransferEngine {
public:
    virtual ~GLTextureTransferEngine() = default;

    // GL thread, once per frame.
    virtual void manageMemory() { _frameTexturesCreated = 0; }
    virtual void shutdown() {}

    void addMemoryManagedTexture(const TexturePointer& texture);
    // The live textures in registration order; forgets the ones gone.
    std::vector<TexturePointer> getAllTextures();
    uint32_t newTexturesThisPass() const { return _frameTexturesCreated; }

protected:
    std::list<std::weak_ptr<Texture>> _registeredTextures;
    uint32_t _frameTexturesCreated{0};
};

} // namespace gl
} // namespace gpu
