#pragma once

// The workload space: a proxy sphere per participating object, classified every update into the
// innermost region of any view it touches.

#include <cstdint>
#include <mutex>
#include <vector>

#include "Collection.h"
#include "Owner.h"
#include "Proxy.h"
#include "View.h"

namespace workload {

class Space : public Collection {
public:
    struct Change {
        Change(uint32_t i, uint8_t r, uint8_t p) : proxyId(i), region(r), prevRegion(p) {}
        uint32_t proxyId;
        uint8_t region;
        uint8_t prevRegion;
    };
    using Changes = std::vector<Change>;

    // Slots beyond the allocated ids, so a few new ids need no regrowth.
    static constexpr int32_t GROWTH = 100;

    ~Space() override;
    void clear() override;
    void processTransactionFrame(const Transaction& transaction) override;

    // Appends a change for every proxy whose region moved.
    void classifyProxies(Changes& changes);

    void setViews(const Views& views) { _views = views; }
    void getViews(Views& views) const { views = _views; }

    int32_t copyProxies(Proxy* destination, int32_t capacity) const;
    int32_t copySelectedProxies(Proxy::Vector& destination, const std::vector<int32_t>& ids) const;
    Owner getOwner(int32_t id) const;
    uint8_t getRegion(int32_t id) const;

private:
    bool inArray(int32_t id) const { return isAllocatedID(id) && size_t(id) < _proxies.size(); }

    mutable std::mutex _proxiesMutex;
    Proxy::Vector _proxies;
    std::vector<Owner> _owners;
    Views _views;
};

using SpacePointer = std::shared_ptr<Space>;

} // namespace workload
