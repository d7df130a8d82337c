#pragma once

#include <memory>

#include "DependencyManager.h"

class QUuid;
class SpatiallyNestable;
class SpatialParentTree;

// Finds a nested object's parent by ID, in the given tree or wherever the application keeps them.
// A null ID succeeds with no object; an ID that names nothing alive fails.
class SpatialParentFinder : public Dependency {
public:
    virtual std::weak_ptr<SpatiallyNestable> find(const QUuid& parentID, bool& success,
                                                  SpatialParentTree* parentTree = nullptr) const = 0;
};
