#pragma once

// The GL buffer behind a gpu::Buffer: made the size of the buffer's render-side copy, remade when
// that copy is resized, and fed its dirty pages.

#include "GLObject.h"

namespace gpu {
namespace gl {

class GLBuffer : public GLObject<Buffer> {
public:
    // Creates or refreshes the buffer's mirror; null for an empty buffer.
    static GLBuffer* sync(GLBackend& backend, const Buffer& buffer);
    // The buffer's GL name without touching it, 0 when it has no mirror yet.
    static uint32_t getIdUnsynced(const Buffer& buffer);

    ~GLBuffer() override;

    const uint32_t& _buffer{_id};
    const uint32_t _size;
    const uint32_t _stamp;

protected:
    friend class GLBackend;
    GLBuffer(const std::weak_ptr<GLBackend>& backend, const Buffer& buffer, uint32_t id);
    // Uploads each run of dirty pages of the render-side copy.
    void transfer();
};

} // namespace gl
} // namespace gpu
