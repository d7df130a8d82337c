#pragma once

// The loose octree of item bounds: cells with at most one brick of item lists
// each, selection of the cells and items seen by a frustum at a level of
// detail.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Item.h"

class ViewFrustum;

namespace render {

class Octree {
public:
    using Index = int32_t;
    using Indices = std::vector<Index>;
    static constexpr Index INVALID = -1;
    static constexpr int MAX_DEPTH = 15;
    static constexpr int32_t MAX_INDEX = 0x7ffffffe;
    static constexpr float SCALED_SPAN = 32768.0f;
    static const std::array<float, MAX_DEPTH + 1> DEPTH_DIMS;
    static constexpr float SMALLEST_DIM = 1.0f / 32768.0f;

    struct Location {
        int16_t x{0};
        int16_t y{0};
        int16_t z{0};
        uint8_t flags{0};
        int8_t depth{0};

        Location() = default;
        Location(int16_t x, int16_t y, int16_t z, int8_t depth) : x(x), y(y), z(z), depth(depth) {}
        bool operator==(const Location& other) const {
            return x == other.x && y == other.y && z == other.z && depth == other.depth;
        }
        Location parent() const {
            return Location(int16_t(x >> 1), int16_t(y >> 1), int16_t(z >> 1), int8_t(depth - 1));
        }
        int octant() const { return (x & 1) | ((y & 1) << 1) | ((z & 1) << 2); }
    };

    class Cell {
    public:
        enum Flags : uint8_t { HAS_CHILDREN = 1, HAS_BRICK_ITEMS = 2 };

        Cell() { _children.fill(INVALID); }
        Cell(Index parent, const Location& location) : _parent(parent), _location(location) {
            _children.fill(INVALID);
            _location.flags = 0;
        }
        Index child(int octant) const { return _children[octant]; }
        Index parent() const { return _parent; }
        Index brick() const { return _brick; }
        bool hasChildren() const { return _location.flags & HAS_CHILDREN; }
        bool hasBrickItems() const { return _location.flags & HAS_BRICK_ITEMS; }
        const Location& getLocation() const { return _location; }

    private:
        friend class Octree;
        friend class ItemSpatialTree;
        void updateHasChildren() {
            bool any = false;
            for (auto c : _children) {
                any = any || c != INVALID;
            }
            setFlag(HAS_CHILDREN, any);
        }
        void setFlag(uint8_t flag, bool on) {
            _location.flags = on ? (_location.flags | flag) : (_location.flags & ~flag);
        }

        std::array<Index, 8> _children;
        Index _parent{INVALID};
        Index _brick{INVALID};
        Location _location;
    };

    struct Brick {
        ItemIDs items;
        ItemIDs subcellItems;
    };

    // Six planes in normalised tree space, and the size test of a cell.
    class FrustumSelector {
    public:
        virtual ~FrustumSelector() = default;
        virtual float testCellSize(const glm::vec3& cellCenter, float cellRadius) const = 0;
        std::array<glm::vec4, 6> planes;
    };
    class PerspectiveSelector : public FrustumSelector {
    public:
        float testCellSize(const glm::vec3& cellCenter, float cellRadius) const override;
        glm::vec3 eyePos{0.0f};
        float angle{0.0f};
        float squareTanAlpha{0.0f};
    };
    class OrthographicSelector : public FrustumSelector {
    public:
        float testCellSize(const glm::vec3& cellCenter, float cellRadius) const override;
        float squareMinSize{0.0f};
    };

    enum CellTest { OUTSIDE = 0, INTERSECT = 1, INSIDE = 2 };

    Octree() { _cells.emplace_back(); }

    const std::vector<Cell>& getCells() const { return _cells; }
    const std::vector<Brick>& getBricks() const { return _bricks; }
    const Cell& getConcreteCell(Index index) const { return _cells[index]; }
    const Brick& getConcreteBrick(Index index) const { return _bricks[index]; }
    size_t getFreeCellCount() const { return _freeCells.size(); }
    size_t getFreeBrickCount() const { return _freeBricks.size(); }

    // The cell of a location, made with its missing ancestors; INVALID when
    // allocation fails.
    Index indexCell(const Location& location);

    // Adds cell and brick indices of the cells the frustum sees; returns the
    // number of bricks added.
    int selectCells(Indices& insideCells, Indices& insideBricks, Indices& partialCells, Indices& partialBricks,
                    const FrustumSelector& selector) const;

    static CellTest testCell(const Location& location, const std::array<glm::vec4, 6>& planes);

    // Copies the tree into a dense depth-first array that selections scan in
    // order instead of chasing child indices. Selections make it themselves once
    // walks of the unchanged tree have cost about as much; any change drops it.
    // Like changes, selections keep to one thread: they may remake the copy.
    void layOutForSelection() const;
    bool isLaidOutForSelection() const { return _layout.version == _version; }

    // Lowers the allocation limit, so its failure can be reached in tests.
    void setMaxIndex(int32_t maxIndex) { _maxIndex = maxIndex; }

protected:
    // Runs of consecutive layout positions of the selected cells, so their ids
    // can be copied from the layout's own lists a run at a time.
    struct BrickSpans {
        using Run = std::pair<uint32_t, uint32_t>;
        std::vector<Run> inside;
        std::vector<Run> partial;
        bool used{false};
        static void add(std::vector<Run>& runs, uint32_t position) {
            if (!runs.empty() && runs.back().second == position) {
                ++runs.back().second;
            } else {
                runs.emplace_back(position, position + 1);
            }
        }
    };

    Index allocateCell(Index parent, const Location& location);
    Index allocateBrick();
    Cell& editCell(Index index) {
        ++_version;
        return _cells[index];
    }
    Brick& editBrick(Index index) {
        ++_version;
        return _bricks[index];
    }
    void clean(Index cellIndex);
    int selectCells(Indices& insideCells, Indices& insideBricks, Indices& partialCells, Indices& partialBricks,
                    const FrustumSelector& selector, BrickSpans* spans) const;

    // One cell of the layout: what the scan tests, and where its subtree ends.
    struct LaidOutCell {
        int16_t x;
        int16_t y;
        int16_t z;
        int8_t depth;
        uint8_t hasItems;
        Index end;
    };
    // Cells in the order selections visit them; their indices, bricks and item
    // ids in arrays beside it, so the scan reads only what it tests.
    struct Layout {
        uint64_t version{~uint64_t(0)};
        std::vector<LaidOutCell> cells;
        Indices cellIndices;
        Indices brickIndices;
        std::vector<uint32_t> itemStarts;
        std::vector<uint32_t> subcellItemStarts;
        ItemIDs items;
        ItemIDs subcellItems;
    };

    std::vector<Cell> _cells;
    std::vector<Brick> _bricks;
    Indices _freeCells;
    Indices _freeBricks;
    int32_t _maxIndex{MAX_INDEX};
    // Bumped by every change to cells or bricks.
    uint64_t _version{0};
    mutable Layout _layout;
    // Cells visited by walks of this version of the tree, to decide when the
    // layout pays for itself.
    mutable uint64_t _walkedVersion{~uint64_t(0)};
    mutable size_t _walkedCells{0};
    mutable BrickSpans _spans;
};

class ItemSpatialTree : public Octree {
public:
    struct ItemSelection {
        Indices insideCells;
        Indices insideBricks;
        Indices partialCells;
        Indices partialBricks;
        ItemIDs insideItems;
        ItemIDs insideSubcellItems;
        ItemIDs partialItems;
        ItemIDs partialSubcellItems;

        void clear() {
            insideCells.clear();
            insideBricks.clear();
            partialCells.clear();
            partialBricks.clear();
            insideItems.clear();
            insideSubcellItems.clear();
            partialItems.clear();
            partialSubcellItems.clear();
        }
        size_t numItems() const {
            return insideItems.size() + insideSubcellItems.size() + partialItems.size() + partialSubcellItems.size();
        }
    };

    ItemSpatialTree(const glm::vec3& origin = glm::vec3(-16384.0f), float size = 32768.0f)
        : _size(size), _invSize(1.0f / size), _origin(origin) {}

    float getSize() const { return _size; }
    const glm::vec3& getOrigin() const { return _origin; }

    // Bounds outside the tree or with non-finite coordinates land in the root.
    Location evalLocation(const AABox& bound, glm::vec3& scaledMin, glm::vec3& scaledMax) const;
    Location evalLocation(const AABox& bound) const {
        glm::vec3 a, b;
        return evalLocation(bound, a, b);
    }

    Index resetItem(Index oldCell, const ItemKey& oldKey, const AABox& bound, ItemID item, ItemKey& newKey);
    bool removeItem(Index cell, const ItemKey& key, ItemID item);
    int selectCellItems(ItemSelection& selection, const ItemFilter& filter, const ViewFrustum& frustum,
                        float lodAngle) const;
    int selectCells(ItemSelection& selection, const ViewFrustum& frustum, float lodAngle) const;

private:
    bool addItem(Index cell, const ItemKey& key, ItemID item);
    int selectCells(ItemSelection& selection, const ViewFrustum& frustum, float lodAngle, BrickSpans* spans) const;

    float _size;
    float _invSize;
    glm::vec3 _origin;
};

} // namespace render
