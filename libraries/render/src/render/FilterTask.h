#pragma once

// Jobs that split, merge and select lists of item bounds.

#include <string>
#include <vector>

#include "Engine.h"
#include "Item.h"

namespace render {

// The key of a scene item, for the filter templates.
uint32_t sceneItemKey(const RenderContextPointer& renderContext, ItemID id);

class MultiFilterItemsConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(int numItems READ getNumItems)
public:
    int numItems{0};
    int getNumItems() const { return numItems; }
};

// Every input item goes to each output whose filter its key passes.
template <int N>
class MultiFilterItems {
public:
    using Config = MultiFilterItemsConfig;
    using ItemFilterArray = std::array<ItemFilter, N>;
    using Outputs = task::VaryingArray<ItemBounds, N>;
    using JobModel = Job::Model<MultiFilterItems, Config, ItemBounds, Outputs>;

    explicit MultiFilterItems(const ItemFilterArray& filters) : _filters(filters) {}
    void configure(const Config&) {}
    void run(const RenderContextPointer& renderContext, const ItemBounds& inItems, Outputs& outItems);

private:
    ItemFilterArray _filters;
};

class FilterLayeredItems {
public:
    using Outputs = task::VaryingSet2<ItemBounds, ItemBounds>;
    using JobModel = Job::Model<FilterLayeredItems, task::JobConfig, ItemBounds, Outputs>;

    explicit FilterLayeredItems(uint8_t keepLayer = 0) : _keepLayer(keepLayer) {}
    void configure(const task::JobConfig&) {}
    void run(const RenderContextPointer& renderContext, const ItemBounds& inItems, Outputs& outItems);

private:
    uint8_t _keepLayer;
};

class MergeItems {
public:
    using Inputs = task::VaryingSet2<ItemBounds, ItemBounds>;
    using JobModel = Job::Model<MergeItems, task::JobConfig, Inputs, ItemBounds>;
    void configure(const task::JobConfig&) {}
    void run(const RenderContextPointer& renderContext, const Inputs& inputs, ItemBounds& outItems);
};

class IDsToBounds {
public:
    using JobModel = Job::Model<IDsToBounds, task::JobConfig, ItemIDs, ItemBounds>;
    explicit IDsToBounds(bool disableAABBs = false) : _disableAABBs(disableAABBs) {}
    void configure(const task::JobConfig&) {}
    void run(const RenderContextPointer& renderContext, const ItemIDs& inItems, ItemBounds& outItems);

private:
    bool _disableAABBs;
};

class MetaToSubItems {
public:
    using JobModel = Job::Model<MetaToSubItems, task::JobConfig, ItemBounds, ItemIDs>;
    void configure(const task::JobConfig&) {}
    void run(const RenderContextPointer& renderContext, const ItemBounds& inItems, ItemIDs& outItems);
};

class SelectItems {
public:
    using Inputs = task::VaryingSet3<ItemBounds, ItemBounds, std::string>;
    using JobModel = Job::Model<SelectItems, task::JobConfig, Inputs, ItemBounds>;
    explicit SelectItems(const std::string& name = std::string()) : _name(name) {}
    void configure(const task::JobConfig& config) { _jobName = config.objectName().toStdString(); }
    void run(const RenderContextPointer& renderContext, const Inputs& inputs, ItemBounds& outItems);

private:
    std::string _name;
    std::string _jobName;
};

class SelectSortItems {
public:
    using JobModel = Job::Model<SelectSortItems, task::JobConfig, ItemBounds, ItemBounds>;
    explicit SelectSortItems(const std::string& name = std::string()) : _name(name) {}
    void configure(const task::JobConfig& config) { _jobName = config.objectName().toStdString(); }
    void run(const RenderContextPointer& renderContext, const ItemBounds& inItems, ItemBounds& outItems);

private:
    std::string _name;
    std::string _jobName;
};

class PerformSceneTransactionConfig : public task::JobConfig {
    Q_OBJECT
Q_SIGNALS:
    void dirty();
};

class PerformSceneTransaction {
public:
    using Config = PerformSceneTransactionConfig;
    using JobModel = Job::Model<PerformSceneTransaction, Config>;
    void configure(const Config&) {}
    void run(const RenderContextPointer& renderContext);
};

template <int N>
void MultiFilterItems<N>::run(const RenderContextPointer& renderContext, const ItemBounds& inItems, Outputs& outItems) {
    for (int i = 0; i < N; ++i) {
        outItems.editN(size_t(i)).clear();
    }
    for (const auto& itemBound : inItems) {
        const uint32_t key = sceneItemKey(renderContext, itemBound.id);
        for (int i = 0; i < N; ++i) {
            if (_filters[size_t(i)].test(key)) {
                outItems.editN(size_t(i)).push_back(itemBound);
            }
        }
    }
}

} // namespace render
