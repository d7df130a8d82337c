#pragma once

// Visits the timing zones below the node a profile iterator stands on.

#include <QtCore/QString>

#include "ProfileZoneTree.h"

class CProfileOperator {
public:
    virtual ~CProfileOperator() = default;
    // Called once per node, the iterator standing on (entered into) that node.
    virtual void process(ProfileZoneTree::Iterator& iterator, const QString& context) = 0;
    void recurse(ProfileZoneTree::Iterator& iterator, const QString& context);
};
