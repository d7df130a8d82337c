#pragma once

#include <memory>

class QUuid;
class SpatiallyNestable;

// A collection that can look its nested objects up by ID (the entity tree).
class SpatialParentTree {
public:
    virtual ~SpatialParentTree() = default;
    virtual std::shared_ptr<SpatiallyNestable> findByID(const QUuid& id) const = 0;
};
