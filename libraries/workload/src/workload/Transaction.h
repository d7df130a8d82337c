#pragma once

// A batch of proxy edits: resets with sphere and owner, removals, and sphere updates, in call order.

#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "Owner.h"
#include "Proxy.h"

namespace workload {

class Transaction {
public:
    using Reset = std::tuple<int32_t, Sphere, Owner>;
    using Update = std::pair<int32_t, Sphere>;
    using Resets = std::vector<Reset>;
    using Removes = std::vector<int32_t>;
    using Updates = std::vector<Update>;

    void reset(int32_t id, const Sphere& sphere, const Owner& owner) { _resetItems.emplace_back(id, sphere, owner); }
    void remove(int32_t id) { _removedItems.push_back(id); }
    void remove(const std::vector<int32_t>& ids) { _removedItems.insert(_removedItems.end(), ids.begin(), ids.end()); }
    void update(int32_t id, const Sphere& sphere) { _updatedItems.emplace_back(id, sphere); }
    void update(const Updates& updates) { _updatedItems.insert(_updatedItems.end(), updates.begin(), updates.end()); }

    bool empty() const { return _resetItems.empty() && _removedItems.empty() && _updatedItems.empty(); }

    Resets _resetItems;
    Removes _removedItems;
    Updates _updatedItems;
};

} // namespace workload
