// Visits the timing zones below the node a profile iterator stands on.
#include "CProfileOperator.h"

void CProfileOperator::recurse(ProfileZoneTree::Iterator& iterator, const QString& context) {
    const QString childContext = context + QStringLiteral(".../");
    process(iterator, childContext);
    int count = 0;
    for (iterator.first(); !iterator.isDone(); iterator.next()) {
        ++count;
    }
    for (int i = 0; i < count; ++i) {
        iterator.enterChild(i);
        recurse(iterator, childContext);
    }
    iterator.enterParent();
}
