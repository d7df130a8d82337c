// Loose octree: locations, cell allocation and pruning, item lists, frustum
// selection.

#include "Octree.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

#include "ViewFrustum.h"

namespace render {

const std::array<float, Octree::MAX_DEPTH + 1> Octree::DEPTH_DIMS = {1.0f,
                                                                     0.5f,
                                                                     0.25f,
                                                                     0.125f,
                                                                     0.0625f,
                                                                     0.03125f,
                                                                     0.015625f,
                                                                     0.0078125f,
                                                                     0.00390625f,
                                                                     0.001953125f,
                                                                     0.0009765625f,
                                                                     0.00048828125f,
                                                                     0.000244140625f,
                                                                     0.0001220703125f,
                                                                     0.00006103515625f,
                                                                     0.000030517578125f};

float Octree::PerspectiveSelector::testCellSize(const glm::vec3& cellCenter, float cellRadius) const {
    const glm::vec3 offset = cellCenter - eyePos;
    const float distanceSquared = glm::dot(offset, offset);
    return cellRadius * cellRadius / distanceSquared - squareTanAlpha;
}

float Octree::OrthographicSelector::testCellSize(const glm::vec3&, float cellRadius) const {
    return cellRadius * cellRadius - squareMinSize;
}

Octree::Index Octree::allocateCell(Index parent, const Location& location) {
    Index index;
    if (!_freeCells.empty()) {
        index = _freeCells.back();
        _freeCells.pop_back();
        _cells[index] = Cell(parent, location);
    } else {
        if (int64_t(_cells.size()) > _maxIndex) {
            auto& parentCell = _cells[parent];
            parentCell.updateHasChildren();
            return INVALID;
        }
        index = Index(_cells.size());
        _cells.emplace_back(parent, location);
    }
    auto& parentCell = _cells[parent];
    parentCell._children[location.octant()] = index;
    parentCell.updateHasChildren();
    return index;
}

Octree::Index Octree::allocateBrick() {
    if (!_freeBricks.empty()) {
        const auto index = _freeBricks.back();
        _freeBricks.pop_back();
        _bricks[index] = Brick();
        return index;
    }
    if (int64_t(_bricks.size()) > _maxIndex) {
        return INVALID;
    }
    _bricks.emplace_back();
    return Index(_bricks.size() - 1);
}

Octree::Index Octree::indexCell(const Location& location) {
    // The chain from the root down to the location.
    std::array<Location, MAX_DEPTH> chain;
    const int depth = std::clamp<int>(location.depth, 0, MAX_DEPTH);
    Location current = location;
    for (int d = depth; d > 0; --d) {
        chain[size_t(d - 1)] = current;
        current = current.parent();
    }
    Index cell = 0;
    for (int d = 0; d < depth; ++d) {
        const auto& step = chain[size_t(d)];
        const Index child = _cells[cell].child(step.octant());
        if (child != INVALID) {
            cell = child;
            continue;
        }
        cell = allocateCell(cell, step);
        if (cell == INVALID) {
            return INVALID;
        }
    }
    return cell;
}

void Octree::clean(Index cellIndex) {
    while (cellIndex != INVALID && !_cells[cellIndex].hasBrickItems()) {
        auto& cell = _cells[cellIndex];
        if (cell._brick != INVALID) {
            _freeBricks.push_back(cell._brick);
            cell._brick = INVALID;
        }
        if (cellIndex == 0 || cell.hasChildren()) {
            return;
        }
        const Index parent = cell._parent;
        auto& parentCell = _cells[parent];
        parentCell._children[cell._location.octant()] = INVALID;
        parentCell.updateHasChildren();
        cell = Cell();
        cell._location = Location();
        _freeCells.push_back(cellIndex);
        cellIndex = parent;
    }
}

Octree::CellTest Octree::testCell(const Location& location, const std::array<glm::vec4, 6>& planes) {
    const float dim = DEPTH_DIMS[size_t(location.depth)];
    const glm::vec3 minCorner = glm::vec3(location.x, location.y, location.z) * dim;
    bool intersects = false;
    for (const auto& plane : planes) {
        const glm::vec3 normal(plane);
        const glm::vec3 farCorner = minCorner + glm::vec3(normal.x > 0.0f ? dim : 0.0f, normal.y > 0.0f ? dim : 0.0f,
                                                          normal.z > 0.0f ? dim : 0.0f);
        if (glm::dot(normal, farCorner) + plane.w < 0.0f) {
            return OUTSIDE;
        }
        const glm::vec3 nearCorner = minCorner + glm::vec3(normal.x > 0.0f ? 0.0f : dim, normal.y > 0.0f ? 0.0f : dim,
                                                           normal.z > 0.0f ? 0.0f : dim);
        if (glm::dot(normal, nearCorner) + plane.w < 0.0f) {
            intersects = true;
        }
    }
    return intersects ? INTERSECT : INSIDE;
}

namespace {

// The selector flattened once per selection: planes with the unit offsets of
// their far and near corners, and the size test without a virtual call for the
// two usual lenses. The arithmetic is that of testCell and testCellSize, so
// results match them exactly.
class FlatSelector {
public:
    explicit FlatSelector(const Octree::FrustumSelector& selector) : _selector(selector), _planes(selector.planes) {
        for (size_t i = 0; i < _planes.size(); ++i) {
            const glm::vec3 normal(_planes[i]);
            _far[i] =
                glm::vec3(normal.x > 0.0f ? 1.0f : 0.0f, normal.y > 0.0f ? 1.0f : 0.0f, normal.z > 0.0f ? 1.0f : 0.0f);
            _near[i] = glm::vec3(1.0f) - _far[i];
        }
        if (const auto* perspective = dynamic_cast<const Octree::PerspectiveSelector*>(&selector)) {
            _kind = PERSPECTIVE;
            _eyePos = perspective->eyePos;
            _squareTanAlpha = perspective->squareTanAlpha;
        } else if (const auto* orthographic = dynamic_cast<const Octree::OrthographicSelector*>(&selector)) {
            _kind = ORTHOGRAPHIC;
            _squareMinSize = orthographic->squareMinSize;
        }
    }

    Octree::CellTest test(const glm::vec3& minCorner, float dim) const {
        bool intersects = false;
        for (size_t i = 0; i < _planes.size(); ++i) {
            const auto& plane = _planes[i];
            const glm::vec3 normal(plane);
            if (glm::dot(normal, minCorner + _far[i] * dim) + plane.w < 0.0f) {
                return Octree::OUTSIDE;
            }
            intersects = intersects || glm::dot(normal, minCorner + _near[i] * dim) + plane.w < 0.0f;
        }
        return intersects ? Octree::INTERSECT : Octree::INSIDE;
    }

    // Negative when the cell is too small to keep.
    float size(const glm::vec3& position, float dim) const {
        const glm::vec3 center = (position + 0.5f) * dim;
        const float radius = dim * 1.732f * 0.5f;
        switch (_kind) {
        case PERSPECTIVE: {
            const glm::vec3 offset = center - _eyePos;
            const float distanceSquared = glm::dot(offset, offset);
            return radius * radius / distanceSquared - _squareTanAlpha;
        }
        case ORTHOGRAPHIC:
            return radius * radius - _squareMinSize;
        default:
            return _selector.testCellSize(center, radius);
        }
    }

private:
    enum Kind { OTHER, PERSPECTIVE, ORTHOGRAPHIC };
    const Octree::FrustumSelector& _selector;
    std::array<glm::vec4, 6> _planes;
    std::array<glm::vec3, 6> _far;
    std::array<glm::vec3, 6> _near;
    Kind _kind{OTHER};
    glm::vec3 _eyePos{0.0f};
    float _squareTanAlpha{0.0f};
    float _squareMinSize{0.0f};
};

} // namespace

int Octree::selectCells(Indices& insideCells, Indices& insideBricks, Indices& partialCells, Indices& partialBricks,
                        const FrustumSelector& selector) const {
    const size_t bricksBefore = insideBricks.size() + partialBricks.size();
    const auto& root = _cells[0];
    partialCells.push_back(0);
    if (root.hasBrickItems()) {
        partialBricks.push_back(root.brick());
    }

    const FlatSelector flat(selector);
    // Depth first, children in octant order, without recursion: each entry is a
    // cell and whether its whole branch is already known to be inside. A cell
    // pushes at most eight children and the tree is at most MAX_DEPTH deep, so
    // the stack never holds more than 8 * (MAX_DEPTH + 1).
    struct Entry {
        Index cell;
        bool inside;
    };
    std::array<Entry, 8 * (MAX_DEPTH + 1)> stack;
    size_t top = 0;
    auto pushChildren = [&](const Cell& cell, bool inside) {
        if (!cell.hasChildren()) {
            return;
        }
        for (int octant = 7; octant >= 0; --octant) {
            const Index child = cell.child(octant);
            if (child != INVALID) {
                // Cells of one branch lie far apart in the array: ask for them before they are popped.
                __builtin_prefetch(&_cells[size_t(child)]);
                stack[top++] = Entry{child, inside};
            }
        }
    };
    pushChildren(root, false);

    while (top > 0) {
        const Entry entry = stack[--top];
        const auto& cell = _cells[size_t(entry.cell)];
        const auto& location = cell.getLocation();
        const float dim = DEPTH_DIMS[size_t(location.depth)];
        const glm::vec3 position(location.x, location.y, location.z);
        const glm::vec3 minCorner = position * dim;
        bool inside = entry.inside;
        if (!inside) {
            const auto result = flat.test(minCorner, dim);
            if (result == OUTSIDE) {
                continue;
            }
            inside = result == INSIDE;
        }
        if (flat.size(position, dim) < 0.0f) {
            continue;
        }
        if (inside) {
            insideCells.push_back(entry.cell);
            if (cell.hasBrickItems()) {
                insideBricks.push_back(cell.brick());
            }
        } else {
            partialCells.push_back(entry.cell);
            if (cell.hasBrickItems()) {
                partialBricks.push_back(cell.brick());
            }
        }
        pushChildren(cell, inside);
    }
    return int(insideBricks.size() + partialBricks.size() - bricksBefore);
}

Octree::Location ItemSpatialTree::evalLocation(const AABox& bound, glm::vec3& scaledMin, glm::vec3& scaledMax) const {
    const float scale = SCALED_SPAN * _invSize;
    scaledMin = (bound.getMinimumPoint() - _origin) * scale;
    scaledMax = (bound.getMaximumPoint() - _origin) * scale;
    // Written so that NaN fails every test and lands in the root.
    for (int axis = 0; axis < 3; ++axis) {
        if (!(scaledMin[axis] >= 0.0f) || !(scaledMax[axis] < SCALED_SPAN)) {
            return Location();
        }
    }
    const auto minX = uint32_t(scaledMin.x), minY = uint32_t(scaledMin.y), minZ = uint32_t(scaledMin.z);
    const auto maxX = uint32_t(scaledMax.x), maxY = uint32_t(scaledMax.y), maxZ = uint32_t(scaledMax.z);
    const uint32_t differing = (minX ^ maxX) | (minY ^ maxY) | (minZ ^ maxZ);
    int depth = MAX_DEPTH;
    for (int bit = 14; bit >= 0; --bit) {
        if (differing & (1u << bit)) {
            depth = 14 - bit;
            break;
        }
    }
    if (depth == 0) {
        return Location();
    }
    const int shift = MAX_DEPTH - depth;
    return Location(int16_t(minX >> shift), int16_t(minY >> shift), int16_t(minZ >> shift), int8_t(depth));
}

bool ItemSpatialTree::addItem(Index cellIndex, const ItemKey& key, ItemID item) {
    auto& cell = editCell(cellIndex);
    if (cell.brick() == INVALID) {
        const auto brick = allocateBrick();
        if (brick == INVALID) {
            return false;
        }
        editCell(cellIndex)._brick = brick;
    }
    auto& brick = editBrick(getConcreteCell(cellIndex).brick());
    (key.isSmall() ? brick.subcellItems : brick.items).push_back(item);
    editCell(cellIndex).setFlag(Cell::HAS_BRICK_ITEMS, true);
    return true;
}

bool ItemSpatialTree::removeItem(Index cellIndex, const ItemKey& key, ItemID item) {
    if (cellIndex == INVALID) {
        return true;
    }
    const auto brickIndex = getConcreteCell(cellIndex).brick();
    if (brickIndex == INVALID) {
        return false;
    }
    auto& brick = editBrick(brickIndex);
    auto& list = key.isSmall() ? brick.subcellItems : brick.items;
    const auto found = std::find(list.begin(), list.end(), item);
    if (found != list.end()) {
        list.erase(found);
    }
    if (brick.items.empty() && brick.subcellItems.empty()) {
        editCell(cellIndex).setFlag(Cell::HAS_BRICK_ITEMS, false);
        clean(cellIndex);
    }
    return true;
}

Octree::Index ItemSpatialTree::resetItem(Index oldCell, const ItemKey& oldKey, const AABox& bound, ItemID item,
                                         ItemKey& newKey) {
    if (uint32_t(newKey) & ItemKey::VIEW_SPACE_MASK) {
        if (oldCell != INVALID) {
            removeItem(oldCell, oldKey, item);
        }
        return INVALID;
    }
    glm::vec3 scaledMin, scaledMax;
    const auto location = evalLocation(bound, scaledMin, scaledMax);
    const glm::vec3 extent = scaledMax - scaledMin;
    const float largest = std::max(extent.x, std::max(extent.y, extent.z));
    const float halfCell = DEPTH_DIMS[size_t(location.depth)] * SCALED_SPAN * 0.5f;
    // Bounds with non-finite extents are never small.
    const bool finite = std::isfinite(extent.x) && std::isfinite(extent.y) && std::isfinite(extent.z);
    const bool small = finite && halfCell > largest;
    newKey = small ? ItemKey(newKey | ItemKey::SMALLER_MASK) : ItemKey(newKey & ~ItemKey::SMALLER_MASK);

    const auto newCell = indexCell(location);
    if (newCell == INVALID) {
        if (oldCell != INVALID) {
            removeItem(oldCell, oldKey, item);
        }
        return INVALID;
    }
    if (newCell != oldCell) {
        addItem(newCell, newKey, item);
        if (oldCell != INVALID) {
            removeItem(oldCell, oldKey, item);
        }
    } else if (uint32_t(newKey) != uint32_t(oldKey)) {
        const auto brickIndex = getConcreteCell(newCell).brick();
        if (brickIndex != INVALID) {
            auto& brick = editBrick(brickIndex);
            (newKey.isSmall() ? brick.subcellItems : brick.items).push_back(item);
            auto& oldList = oldKey.isSmall() ? brick.subcellItems : brick.items;
            const auto found = std::find(oldList.begin(), oldList.end(), item);
            if (found != oldList.end()) {
                oldList.erase(found);
            }
        }
    }
    return newCell;
}

int ItemSpatialTree::selectCells(ItemSelection& selection, const ViewFrustum& frustum, float lodAngle) const {
    PerspectiveSelector perspective;
    OrthographicSelector orthographic;
    FrustumSelector* selector;
    if (frustum.isPerspective()) {
        perspective.eyePos = (frustum.getPosition() - _origin) * _invSize;
        perspective.angle = std::clamp(lodAngle, 0.00029088822f, glm::quarter_pi<float>());
        const float tangent = std::tan(perspective.angle);
        perspective.squareTanAlpha = tangent * tangent;
        selector = &perspective;
    } else {
        const float minSize = lodAngle * _invSize;
        orthographic.squareMinSize = minSize * minSize;
        selector = &orthographic;
    }
    for (int i = 0; i < 6; ++i) {
        const auto& plane = frustum.getPlane(i);
        const glm::vec3 point = (plane.getPoint() - _origin) * _invSize;
        selector->planes[size_t(i)] = glm::vec4(plane.getNormal(), -glm::dot(plane.getNormal(), point));
    }
    return Octree::selectCells(selection.insideCells, selection.insideBricks, selection.partialCells,
                               selection.partialBricks, *selector);
}

int ItemSpatialTree::selectCellItems(ItemSelection& selection, const ItemFilter&, const ViewFrustum& frustum,
                                     float lodAngle) const {
    selectCells(selection, frustum, lodAngle);
    // Brick records first, to size the lists; then their id lists, fetched a few bricks ahead.
    constexpr size_t AHEAD = 8;
    auto count = [this](const Indices& bricks, size_t& fit, size_t& small) {
        for (size_t i = 0; i < bricks.size(); ++i) {
            if (i + AHEAD < bricks.size()) {
                __builtin_prefetch(&_bricks[size_t(bricks[i + AHEAD])]);
            }
            const auto& brick = _bricks[size_t(bricks[i])];
            fit += brick.items.size();
            small += brick.subcellItems.size();
        }
    };
    auto append = [this](const Indices& bricks, ItemIDs& fit, ItemIDs& small) {
        for (size_t i = 0; i < bricks.size(); ++i) {
            if (i + AHEAD < bricks.size()) {
                const auto& ahead = _bricks[size_t(bricks[i + AHEAD])];
                __builtin_prefetch(ahead.items.data());
                __builtin_prefetch(ahead.subcellItems.data());
            }
            const auto& brick = _bricks[size_t(bricks[i])];
            for (const auto id : brick.items) {
                fit.push_back(id);
            }
            for (const auto id : brick.subcellItems) {
                small.push_back(id);
            }
        }
    };
    size_t inside = selection.insideItems.size(), insideSmall = selection.insideSubcellItems.size();
    size_t partial = selection.partialItems.size(), partialSmall = selection.partialSubcellItems.size();
    count(selection.insideBricks, inside, insideSmall);
    count(selection.partialBricks, partial, partialSmall);
    selection.insideItems.reserve(inside);
    selection.insideSubcellItems.reserve(insideSmall);
    selection.partialItems.reserve(partial);
    selection.partialSubcellItems.reserve(partialSmall);
    append(selection.insideBricks, selection.insideItems, selection.insideSubcellItems);
    append(selection.partialBricks, selection.partialItems, selection.partialSubcellItems);
    return int(selection.numItems());
}

} // namespace render
