// Named selections of items.

#include "Selection.h"

#include <algorithm>

namespace render {

int Selection::find(ItemID id) const {
    const auto found = std::find(_items.begin(), _items.end(), id);
    return found == _items.end() ? -1 : int(found - _items.begin());
}

} // namespace render
