#pragma once

// The abstract executor of batches, its per-frame counters and the camera record the shaders read.

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "Format.h"
#include "Forward.h"
#include "Frame.h"

class QImage;
class Transform;

namespace gpu {

struct ContextStats {
    uint32_t _ISNumFormatChanges{0};
    uint32_t _ISNumInputBufferChanges{0};
    uint32_t _RSNumResourceBufferBounded{0};
    uint32_t _RSNumTextureBounded{0};
    uint32_t _RSAmountTextureMemoryBounded{0};
    uint32_t _DSNumAPIDrawcalls{0};
    uint32_t _DSNumDrawcalls{0};
    uint32_t _DSNumTriangles{0};
    uint32_t _PSNumSetPipelines{0};

    // Counter by counter, this minus the earlier record.
    void evalDelta(const ContextStats& begin, const ContextStats& end);
};

// The camera record the backend uploads for the shaders ("_TransformCamera"), 544 bytes.
class TransformCamera {
public:
    glm::mat4 _view{1.0f};
    glm::mat4 _viewInverse{1.0f};
    glm::mat4 _previousView{1.0f};
    glm::mat4 _previousViewInverse{1.0f};
    glm::mat4 _projection{1.0f};
    glm::mat4 _projectionInverse{1.0f};
    glm::mat4 _projectionViewUntranslated{1.0f};
    glm::mat4 _previousProjectionViewUntranslated{1.0f};
    glm::vec4 _viewport{0.0f};
    glm::vec4 _stereoInfo{0.0f};

    TransformCamera getMonoCamera(bool isSkybox, const Transform& view, Transform previousView,
                                  glm::mat4 previousProjection, const glm::vec2& jitter) const;
    TransformCamera getEyeCamera(int eye, const StereoState& stereo, const StereoState& previousStereo, Transform view,
                                 Transform previousView, const glm::vec2& jitter) const;

private:
    void recomputeDerived(const Transform& view, const Transform& previousView, const glm::mat4& previousProjection);
};
static_assert(sizeof(TransformCamera) == 544, "the shaders read a 544-byte camera");

class Backend {
public:
    virtual ~Backend() = default;
    virtual void shutdown() {}
    virtual const char* getName() const = 0;
    virtual void render(const Batch& batch) = 0;
    virtual void syncCache() = 0;
    virtual void syncProgram(const ShaderPointer& program) = 0;
    virtual void recycle() const = 0;
    virtual void downloadFramebuffer(const FramebufferPointer& framebuffer, const glm::ivec4& region,
                                     QImage& destImage) = 0;
    virtual void setCameraCorrection(const glm::mat4& correction, bool reset = false) = 0;
    virtual bool supportedTextureFormat(const Element& format) = 0;
    virtual bool isTextureManagementSparseEnabled() const = 0;
    virtual bool isStereo() const { return _stereo.isStereo(); }

    void setStereoState(const StereoState& stereo) {
        _prevStereo = _stereo;
        _stereo = stereo;
    }
    const ContextStats& getStats() const { return _stats; }
    const StereoState& getStereo() const { return _stereo; }
    const StereoState& getPreviousStereo() const { return _prevStereo; }

protected:
    ContextStats _stats;
    StereoState _stereo;
    StereoState _prevStereo;
};

} // namespace gpu
