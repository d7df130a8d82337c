#pragma once

// Render jobs that draw the engine's own data as overlays: item boxes, status icons, lights, a box
// or frustum outline, a spatial selection and the occupied cells of the spatial tree.

#include <memory>

#include <glm/vec3.hpp>

#include "Engine.h"
#include "Item.h"
#include "Octree.h"
#include "gpu/Forward.h"

class AABox;
class ViewFrustum;

namespace render {

class DrawStatusConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(bool showDisplay MEMBER showDisplay WRITE setShowDisplay NOTIFY dirty)
    Q_PROPERTY(bool showNetwork MEMBER showNetwork WRITE setShowNetwork NOTIFY dirty)
public:
    DrawStatusConfig() : task::JobConfig(false) {}
    bool showDisplay{false};
    bool showNetwork{false};
    bool showFade{false};
public Q_SLOTS:
    void setShowDisplay(bool show) {
        showDisplay = show;
        Q_EMIT dirty();
    }
    void setShowNetwork(bool show) {
        showNetwork = show;
        Q_EMIT dirty();
    }
    void setShowFade(bool show) {
        showFade = show;
        Q_EMIT dirty();
    }
Q_SIGNALS:
    void dirty();
};

// The 64-byte instance record of one item's icons.
struct StatusInstance {
    glm::vec4 boundPos;
    glm::vec4 boundDim;
    uint32_t values[8];
};
static_assert(sizeof(StatusInstance) == 64, "status instances are 64 bytes");

class DrawStatus {
public:
    using Config = DrawStatusConfig;
    using Input = ItemBounds;
    using JobModel = Job::Model<DrawStatus, Config, Input>;

    DrawStatus() = default;
    DrawStatus(uint32_t viewProjectionSlot, const gpu::TexturePointer& statusIconMap);
    void configure(const Config& config);
    void run(const RenderContextPointer& renderContext, const Input& inItems);

    const std::vector<ItemBound>& getBounds() const { return _bounds; }
    const std::vector<StatusInstance>& getInstances() const { return _instances; }

private:
    uint32_t _viewProjectionSlot{0};
    gpu::TexturePointer _statusIconMap;
    bool _showDisplay{false};
    bool _showNetwork{false};
    bool _showFade{false};
    std::vector<ItemBound> _bounds;
    std::vector<StatusInstance> _instances;
    gpu::BufferPointer _boundsBuffer;
    gpu::BufferPointer _paramsBuffer;
    gpu::BufferPointer _instanceBuffer;
};

class DrawBounds {
public:
    class Config : public task::JobConfig {
    public:
        Config() : task::JobConfig(false) {}
    };
    using Input = ItemBounds;
    using JobModel = Job::Model<DrawBounds, Config, Input>;

    explicit DrawBounds(uint32_t viewProjectionSlot = 0) : _viewProjectionSlot(viewProjectionSlot) {}
    void configure(const Config&) {}
    void run(const RenderContextPointer& renderContext, const Input& items);

private:
    uint32_t _viewProjectionSlot{0};
    gpu::BufferPointer _drawBuffer;
    gpu::BufferPointer _paramsBuffer;
};

class DrawLightConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(int maxDrawn READ getMaxDrawn WRITE setMaxDrawn NOTIFY dirty)
    Q_PROPERTY(int numDrawn READ getNumDrawn NOTIFY numDrawnChanged)
public:
    int getMaxDrawn() const { return maxDrawn; }
    // -1 means no limit; other negative counts are refused.
    void setMaxDrawn(int value) {
        if (value >= -1) {
            maxDrawn = value;
            Q_EMIT dirty();
        }
    }
    int getNumDrawn() const { return numDrawn; }
    void setNumDrawn(int value) {
        numDrawn = value;
        Q_EMIT numDrawnChanged();
    }
    int maxDrawn{-1};
    int numDrawn{0};
Q_SIGNALS:
    void numDrawnChanged();
    void dirty();
};

class DrawLight {
public:
    using Config = DrawLightConfig;
    using Input = ItemBounds;
    using JobModel = Job::Model<DrawLight, Config, Input>;

    void configure(const Config& config) { _maxDrawn = config.maxDrawn; }
    void run(const RenderContextPointer& renderContext, const Input& inLights);

private:
    int _maxDrawn{-1};
};

class DrawQuadVolumeConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(bool isFrozen MEMBER isFrozen NOTIFY dirty)
public:
    DrawQuadVolumeConfig() : task::JobConfig(false) {}
    bool isFrozen{false};
Q_SIGNALS:
    void dirty();
};

// Eight corners joined by indexed lines, in one colour.
class DrawQuadVolume {
public:
    using Config = DrawQuadVolumeConfig;

    void configure(const Config& config) { _isUpdateEnabled = !config.isFrozen; }

    const gpu::BufferPointer& getMeshVertices() const { return _meshVertices; }
    // Shared by every box and frustum outline.
    static const gpu::PipelinePointer& getPipeline();

protected:
    explicit DrawQuadVolume(const glm::vec3& color);
    void run(const RenderArgs* args, const glm::vec3 vertices[8], const gpu::BufferView& indices, int indexCount);

    gpu::BufferPointer _meshVertices;
    gpu::BufferPointer _colorBuffer;
    bool _isUpdateEnabled{true};
};

class DrawAABox : public DrawQuadVolume {
public:
    using Input = AABox;
    using JobModel = Job::Model<DrawAABox, Config, Input>;
    explicit DrawAABox(const glm::vec3& color = glm::vec3(1.0f)) : DrawQuadVolume(color) {}
    void run(const RenderContextPointer& renderContext, const Input& box);
    static const gpu::BufferView& getIndices();
};

class DrawFrustum : public DrawQuadVolume {
public:
    using Input = std::shared_ptr<ViewFrustum>;
    using JobModel = Job::Model<DrawFrustum, Config, Input>;
    explicit DrawFrustum(const glm::vec3& color = glm::vec3(1.0f)) : DrawQuadVolume(color) {}
    void run(const RenderContextPointer& renderContext, const Input& frustum);
    static const gpu::BufferView& getIndices();
};

class DrawItemSelectionConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(bool showInsideItems MEMBER showInsideItems WRITE setShowInsideItems NOTIFY dirty)
    Q_PROPERTY(bool showInsideSubcellItems MEMBER showInsideSubcellItems WRITE setShowInsideSubcellItems NOTIFY dirty)
    Q_PROPERTY(bool showPartialItems MEMBER showPartialItems WRITE setShowPartialItems NOTIFY dirty)
    Q_PROPERTY(
        bool showPartialSubcellItems MEMBER showPartialSubcellItems WRITE setShowPartialSubcellItems NOTIFY dirty)
public:
    DrawItemSelectionConfig() : task::JobConfig(false) {}
    bool showInsideItems{true};
    bool showInsideSubcellItems{true};
    bool showPartialItems{true};
    bool showPartialSubcellItems{true};
public Q_SLOTS:
    void setShowInsideItems(bool show) {
        showInsideItems = show;
        Q_EMIT dirty();
    }
    void setShowInsideSubcellItems(bool show) {
        showInsideSubcellItems = show;
        Q_EMIT dirty();
    }
    void setShowPartialItems(bool show) {
        showPartialItems = show;
        Q_EMIT dirty();
    }
    void setShowPartialSubcellItems(bool show) {
        showPartialSubcellItems = show;
        Q_EMIT dirty();
    }
Q_SIGNALS:
    void dirty();
};

class DrawItemSelection {
public:
    using Config = DrawItemSelectionConfig;
    using Input = ItemSpatialTree::ItemSelection;
    using JobModel = Job::Model<DrawItemSelection, Config, Input>;

    explicit DrawItemSelection(uint32_t viewProjectionSlot = 0) : _viewProjectionSlot(viewProjectionSlot) {}
    void configure(const Config& config);
    void run(const RenderContextPointer& renderContext, const Input& selection);

private:
    uint32_t _viewProjectionSlot{0};
    bool _show[4]{true, true, true, true};
    gpu::BufferPointer _buffers[4];
    gpu::BufferPointer _colorBuffers[4];
};

class DrawSceneOctreeConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(bool showVisibleCells MEMBER showVisibleCells WRITE setShowVisibleCells NOTIFY dirty)
    Q_PROPERTY(bool showEmptyCells MEMBER showEmptyCells WRITE setShowEmptyCells NOTIFY dirty)
    Q_PROPERTY(bool showLODReticle MEMBER showLODReticle WRITE setShowLODReticle NOTIFY dirty)
    Q_PROPERTY(int numAllocatedCells READ getNumAllocatedCells)
    Q_PROPERTY(int numFreeCells READ getNumFreeCells)
public:
    DrawSceneOctreeConfig() : task::JobConfig(false) {}
    int getNumAllocatedCells() const { return numAllocatedCells; }
    int getNumFreeCells() const { return numFreeCells; }
    bool showVisibleCells{false};
    bool showEmptyCells{false};
    bool showLODReticle{false};
    int numAllocatedCells{0};
    int numFreeCells{0};
public Q_SLOTS:
    void setShowVisibleCells(bool show) {
        showVisibleCells = show;
        Q_EMIT dirty();
    }
    void setShowEmptyCells(bool show) {
        showEmptyCells = show;
        Q_EMIT dirty();
    }
    void setShowLODReticle(bool show) {
        showLODReticle = show;
        Q_EMIT dirty();
    }
Q_SIGNALS:
    void dirty();
};

class DrawSceneOctree {
public:
    using Config = DrawSceneOctreeConfig;
    using Input = ItemSpatialTree::ItemSelection;
    using JobModel = Job::Model<DrawSceneOctree, Config, Input>;

    explicit DrawSceneOctree(uint32_t viewProjectionSlot = 0) : _viewProjectionSlot(viewProjectionSlot) {}
    void configure(const Config& config);
    void run(const RenderContextPointer& renderContext, const Input& selection);

    const std::vector<glm::ivec4>& getCells() const { return _cells; }

private:
    uint32_t _viewProjectionSlot{0};
    bool _showVisibleCells{false};
    bool _showEmptyCells{false};
    bool _showLODReticle{false};
    std::vector<glm::ivec4> _cells;
    gpu::BufferPointer _cellBuffer;
    gpu::BufferPointer _frameBuffer;
};

} // namespace render
