#pragma once

// A named list of item IDs, in insertion order, duplicates allowed.

#include <string>

#include "Item.h"

namespace render {

class Selection {
public:
    Selection() = default;
    Selection(const std::string& name, const ItemIDs& items = ItemIDs()) : _name(name), _items(items) {}

    const std::string& getName() const { return _name; }
    const ItemIDs& getItems() const { return _items; }
    bool isEmpty() const { return _items.empty(); }
    int find(ItemID id) const;
    bool contains(ItemID id) const { return find(id) >= 0; }
    void add(ItemID id) { _items.push_back(id); }

private:
    std::string _name;
    ItemIDs _items;
};

} // namespace render
