#include "Space.h"

namespace workload {

Space::~Space() = default;

void Space::clear() {
    Collection::clear();
    std::lock_guard<std::mutex> lock(_proxiesMutex);
    _freeIDs.clear();
    _numAllocatedIDs.store(0);
    _proxies.clear();
    _owners.clear();
    _views.clear();
}

void Space::processTransactionFrame(const Transaction& transaction) {
    std::lock_guard<std::mutex> lock(_proxiesMutex);
    const auto numAllocated = getNumAllocatedIDs();
    if (_proxies.size() < size_t(numAllocated)) {
        const auto size = size_t(numAllocated) + GROWTH;
        _proxies.resize(size);
        _owners.resize(size);
    }
    for (const auto& reset : transaction._resetItems) {
        const auto id = std::get<0>(reset);
        if (id >= 0 && id < numAllocated) {
            auto& proxy = _proxies[size_t(id)];
            proxy.sphere = std::get<1>(reset);
            proxy.region = proxy.prevRegion = Region::UNCLASSIFIED;
            _owners[size_t(id)] = std::get<2>(reset);
        }
    }
    for (const auto& update : transaction._updatedItems) {
        if (update.first >= 0 && update.first < numAllocated) {
            _proxies[size_t(update.first)].sphere = update.second;
        }
    }
    for (const auto id : transaction._removedItems) {
        if (id >= 0 && id < numAllocated) {
            _freeIDs.push_back(id);
            auto& proxy = _proxies[size_t(id)];
            proxy.region = proxy.prevRegion = Region::FREE;
            _owners[size_t(id)] = Owner();
        }
    }
}

void Space::classifyProxies(Changes& changes) {
    std::lock_guard<std::mutex> lock(_proxiesMutex);
    for (size_t i = 0; i < _proxies.size(); ++i) {
        auto& proxy = _proxies[i];
        if (proxy.region >= Region::FREE) {
            continue;
        }
        uint8_t best = Region::OUTSIDE;
        for (const auto& view : _views) {
            for (uint8_t k = 0; k < best; ++k) {
                const auto& region = view.regions[k];
                const float reach = proxy.sphere.w + region.w;
                const float dx = proxy.sphere.x - region.x;
                const float dy = proxy.sphere.y - region.y;
                const float dz = proxy.sphere.z - region.z;
                if (reach * reach > dx * dx + dy * dy + dz * dz) {
                    best = k;
                    break;
                }
            }
        }
        proxy.prevRegion = proxy.region;
        proxy.region = best;
        if (proxy.region != proxy.prevRegion) {
            changes.emplace_back(uint32_t(i), best, proxy.prevRegion);
        }
    }
}

int32_t Space::copyProxies(Proxy* destination, int32_t capacity) const {
    std::lock_guard<std::mutex> lock(_proxiesMutex);
    const auto count = std::min(size_t(std::max(capacity, 0)), _proxies.size());
    std::copy_n(_proxies.begin(), count, destination);
    return int32_t(count);
}

int32_t Space::copySelectedProxies(Proxy::Vector& destination, const std::vector<int32_t>& ids) const {
    std::lock_guard<std::mutex> lock(_proxiesMutex);
    int32_t count = 0;
    for (const auto id : ids) {
        if (inArray(id)) {
            destination.push_back(_proxies[size_t(id)]);
            ++count;
        }
    }
    return count;
}

Owner Space::getOwner(int32_t id) const {
    std::lock_guard<std::mutex> lock(_proxiesMutex);
    return inArray(id) ? _owners[size_t(id)] : Owner();
}

uint8_t Space::getRegion(int32_t id) const {
    std::lock_guard<std::mutex> lock(_proxiesMutex);
    return inArray(id) ? _proxies[size_t(id)].region : Region::FREE;
}

} // namespace workload
