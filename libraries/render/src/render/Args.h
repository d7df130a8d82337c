#pragma once

// The frame's render arguments: GPU context, current pipeline, view frustum stack, viewport,
// level-of-detail settings, current batch and shape key, and the culling counters.

#include <cstdint>
#include <memory>
#include <stack>

#include <glm/vec4.hpp>

#include "ViewFrustum.h"
#include "gpu/Forward.h"

namespace render {

class ShapePipeline;
using ItemID = uint32_t;

// Considered, out of view, too small, rendered.
struct RenderDetails {
    struct Item {
        int32_t _considered{0};
        int32_t _outOfView{0};
        int32_t _tooSmall{0};
        int32_t _rendered{0};
    };
    enum Type { ITEM = 0, SHADOW, OTHER };

    Item _item;
    Item _shadow;
    Item _other;

    Item& edit(int type) {
        switch (type) {
        case SHADOW:
            return _shadow;
        case ITEM:
            return _item;
        default:
            return _other;
        }
    }
};

class Args {
public:
    enum RenderMode { DEFAULT_RENDER_MODE = 0, SHADOW_RENDER_MODE, SECONDARY_CAMERA_RENDER_MODE, MIRROR_RENDER_MODE };
    enum DisplayMode { MONO = 0, STEREO_MONITOR, STEREO_HMD };

    Args() = default;
    Args(const gpu::ContextPointer& context, float sizeScale = 1.0f, int boundaryLevelAdjust = 0, float lodAngle = 0.1f)
        : _context(context), _sizeScale(sizeScale), _boundaryLevelAdjust(boundaryLevelAdjust), _lodAngle(lodAngle) {}

    bool hasViewFrustum() const { return !_viewFrustums.empty(); }
    void setViewFrustum(const ViewFrustum& viewFrustum) {
        if (!_viewFrustums.empty()) {
            _viewFrustums.pop();
        }
        _viewFrustums.push(viewFrustum);
    }
    const ViewFrustum& getViewFrustum() const { return _viewFrustums.top(); }
    void pushViewFrustum(const ViewFrustum& viewFrustum) { _viewFrustums.push(viewFrustum); }
    void popViewFrustum() { _viewFrustums.pop(); }

    bool isStereo() const { return _displayMode != MONO; }

    gpu::ContextPointer _context;
    std::shared_ptr<ShapePipeline> _shapePipeline;
    std::stack<ViewFrustum> _viewFrustums;
    glm::ivec4 _viewport{0, 0, 1, 1};
    float _sizeScale{1.0f};
    int32_t _boundaryLevelAdjust{0};
    float _lodAngle{0.1f};
    gpu::Batch* _batch{nullptr};
    uint32_t _itemShapeKey{0};
    RenderDetails _details;
    ItemID _ignoreItem{0};
    RenderMode _renderMode{DEFAULT_RENDER_MODE};
    DisplayMode _displayMode{MONO};
};

using RenderArgs = Args;

} // namespace render
