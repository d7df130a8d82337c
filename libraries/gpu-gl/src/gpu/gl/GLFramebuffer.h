#pragma once

// The GL framebuffer behind a gpu::Framebuffer: its attachments follow the framebuffer's stamps and
// its completeness is checked after each change.

#include <vector>

#include "GLObject.h"

namespace gpu {
namespace gl {

class GLFramebuffer : public GLObject<Framebuffer> {
public:
    // Creates or refreshes the framebuffer's mirror; null for a framebuffer without buffers.
    static GLFramebuffer* sync(GLBackend& backend, const Framebuffer& framebuffer);

    ~GLFramebuffer() override;

    // False for an incomplete framebuffer, with a warning for the statuses GL names.
    bool checkStatus() const;

    const uint32_t& _fbo{_id};
    // The attachment points holding a texture, in slot order: the draw-buffer list.
    std::vector<uint32_t> _colorBuffers;
    int32_t _depthStamp{0};
    std::vector<uint32_t> _colorStamps;
    uint32_t _status;

protected:
    GLFramebuffer(const std::weak_ptr<GLBackend>& backend, const Framebuffer& framebuffer, uint32_t id);
    // Re-attaches what changed, sets the draw buffers and records the status.
    virtual void update() = 0;
    // Attaches what the stamps say changed, sets the draw buffers and records the status; the
    // version's calls are the three below.
    void updateAttachments();
    // A null texture detaches.
    virtual void attach(uint32_t attachment, const class GLTexture* texture, uint32_t layer) = 0;
    virtual void setDrawBuffers() = 0;
    virtual uint32_t completeness() = 0;
    bool colorStampsChanged() const;
};

} // namespace gl
} // namespace gpu
