#pragma once

// One rendered frame on its way from the render thread to the present thread: its batches, view and
// pose, stereo state, output framebuffer and the buffer changes its batches need.

#include <deque>
#include <functional>
#include <tuple>

#include <glm/mat4x4.hpp>

#include "Buffer.h"
#include "Forward.h"

class QImage;

namespace gpu {

struct StereoState {
    bool isStereo() const { return _enable && !_contextDisable; }

    bool _enable{false};
    bool _contextDisable{false};
    bool _skybox{false};
    // The eye being drawn: 0 the first, 1 the second.
    uint8_t _pass{0};
    glm::mat4 _eyeViews[2]{glm::mat4(1.0f), glm::mat4(1.0f)};
    glm::mat4 _eyeProjections[2]{glm::mat4(1.0f), glm::mat4(1.0f)};
};

class Frame {
public:
    using FramebufferRecycler = std::function<void(const FramebufferPointer&)>;
    using SnapshotOperator = std::tuple<bool, float, std::function<void(const QImage&)>>;

    Frame();
    virtual ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Emits each batch's named calls and collects the snapshots of their dirty buffers.
    void finish();
    // Applies the collected snapshots to the buffers' render-side copies, once.
    void preRender();

    StereoState stereo;
    uint32_t frameIndex{0};
    glm::mat4 view{1.0f};
    glm::mat4 pose{1.0f};
    std::vector<BatchPointer> batches;
    Buffer::Updates bufferUpdates;
    FramebufferPointer framebuffer;
    FramebufferRecycler framebufferRecycler;
    std::deque<SnapshotOperator> snapshotOperators;
};

} // namespace gpu
