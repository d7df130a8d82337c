#pragma once

// Fetching the spatial tree's selection for a view, culling it per item, fetching the items kept
// out of the tree, and the cull test shared with shadow culling.

#include <functional>
#include <memory>
#include <unordered_set>

#include "Engine.h"
#include "Octree.h"

namespace render {

using CullFunctor = std::function<bool(const RenderArgs*, const AABox&)>;

// Zones that contain the viewer, filled by the zone renderers as they draw.
std::unordered_set<uint64_t>& containingZones();
std::unordered_set<uint64_t>& previousContainingZones();

class CullTest {
public:
    CullTest(const CullFunctor& functor, RenderArgs* args, RenderDetails::Item& details,
             std::shared_ptr<ViewFrustum> antiFrustum = nullptr)
        : _functor(functor), _args(args), _details(details), _antiFrustum(std::move(antiFrustum)) {}

    bool frustumTest(const AABox& bound);
    bool antiFrustumTest(const AABox& bound);
    bool solidAngleTest(const AABox& bound);

private:
    const CullFunctor& _functor;
    RenderArgs* _args;
    RenderDetails::Item& _details;
    std::shared_ptr<ViewFrustum> _antiFrustum;
};

class FetchSpatialTreeConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(int numItems READ getNumItems)
    Q_PROPERTY(bool freezeFrustum MEMBER freezeFrustum WRITE setFreezeFrustum)
public:
    int numItems{0};
    int getNumItems() const { return numItems; }
    bool freezeFrustum{false};
public Q_SLOTS:
    void setFreezeFrustum(bool enabled) {
        freezeFrustum = enabled;
        Q_EMIT dirty();
    }
Q_SIGNALS:
    void dirty();
};

class FetchSpatialTree {
public:
    using Config = FetchSpatialTreeConfig;
    using Inputs = task::VaryingSet2<ItemFilter, glm::ivec2>;
    using Outputs = ItemSpatialTree::ItemSelection;
    using JobModel = Job::Model<FetchSpatialTree, Config, Inputs, Outputs>;

    void configure(const Config& config);
    void run(const RenderContextPointer& renderContext, const Inputs& inputs, Outputs& outSelection);

private:
    ViewFrustum _frozenFrustum;
    bool _freezeFrustum{false};
    bool _justFrozeFrustum{false};
};

class CullSpatialSelectionConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(int numItems READ getNumItems)
    Q_PROPERTY(bool freezeFrustum MEMBER freezeFrustum WRITE setFreezeFrustum)
    Q_PROPERTY(bool skipCulling MEMBER skipCulling WRITE setSkipCulling)
public:
    int numItems{0};
    int getNumItems() const { return numItems; }
    bool freezeFrustum{false};
    bool skipCulling{false};
public Q_SLOTS:
    void setFreezeFrustum(bool enabled) {
        freezeFrustum = enabled;
        Q_EMIT dirty();
    }
    void setSkipCulling(bool enabled) {
        skipCulling = enabled;
        Q_EMIT dirty();
    }
Q_SIGNALS:
    void dirty();
};

class CullSpatialSelection {
public:
    using Config = CullSpatialSelectionConfig;
    using Inputs = task::VaryingSet2<ItemSpatialTree::ItemSelection, ItemFilter>;
    using Outputs = ItemBounds;
    using JobModel = Job::Model<CullSpatialSelection, Config, Inputs, Outputs>;

    CullSpatialSelection(CullFunctor cullFunctor = nullptr, bool skipCulling = false,
                         int detailType = RenderDetails::ITEM)
        : _cullFunctor(cullFunctor ? std::move(cullFunctor)
                                   : CullFunctor([](const RenderArgs*, const AABox&) { return true; })),
          _skipCulling(skipCulling), _detailType(detailType) {}

    void configure(const Config& config);
    void run(const RenderContextPointer& renderContext, const Inputs& inputs, Outputs& outItems);

private:
    CullFunctor _cullFunctor;
    bool _skipCulling;
    int _detailType;
    bool _configSkipCulling{false};
    bool _freezeFrustum{false};
    bool _justFrozeFrustum{false};
    ViewFrustum _frozenFrustum;
};

class FetchNonspatialItems {
public:
    using Inputs = ItemFilter;
    using Outputs = ItemBounds;
    using JobModel = Job::Model<FetchNonspatialItems, task::JobConfig, Inputs, Outputs>;
    void configure(const task::JobConfig&) {}
    void run(const RenderContextPointer& renderContext, const ItemFilter& filter, ItemBounds& outItems);
};

class ApplyCullFunctorOnItemBounds {
public:
    using Inputs = task::VaryingSet2<ItemBounds, std::shared_ptr<ViewFrustum>>;
    using Outputs = ItemBounds;
    using JobModel = Job::Model<ApplyCullFunctorOnItemBounds, task::JobConfig, Inputs, Outputs>;

    explicit ApplyCullFunctorOnItemBounds(CullFunctor cullFunctor) : _cullFunctor(std::move(cullFunctor)) {}
    void configure(const task::JobConfig&) {}
    void run(const RenderContextPointer& renderContext, const Inputs& inputs, Outputs& outputs);

private:
    CullFunctor _cullFunctor;
};

class ClearContainingZones {
public:
    using JobModel = Job::Model<ClearContainingZones>;
    void configure(const task::JobConfig&) {}
    void run(const RenderContextPointer& renderContext);
};

} // namespace render
