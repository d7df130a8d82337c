// Loose octree: locations, cell allocation and pruning, item lists, frustum selection.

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
    std::vector<Location> chain(size_t(std::max<int>(location.depth, 0)));
    Location current = location;
    for (int d = location.depth; d > 0; --d) {
        chain[size_t(d - 1)] = current;
        current = current.parent();
    }
    Index cell = 0;
    for (const auto& step : chain) {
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

float cellSize(const Octree::Location& location, const Octree::FrustumSelector& selector) {
    const float dim = Octree::DEPTH_DIMS[size_t(location.depth)];
    const glm::vec3 center = (glm::vec3(location.x, location.y, location.z) + 0.5f) * dim;
    const float radius = dim * 1.732f * 0.5f;
    return selector.testCellSize(center, radius);
}

} // namespace

int Octree::selectCells(Indices& insideCells, Indices& insideBricks, Indices& partialCells, Indices& partialBricks,
                        const FrustumSelector& selector) const {
    const size_t bricksBefore = insideBricks.size() + partialBricks.size();
    const auto& root = _cells[0];
    partialCells.push_back(0);
    if (root.hasBrickItems()) {
        partialBricks.push_back(root.brick());
    }
    for (int octant = 0; octant < 8; ++octant) {
        if (root.child(octant) != INVALID) {
            selectTraverse(root.child(octant), insideCells, insideBricks, partialCells, partialBricks, selector);
        }
    }
    return int(insideBricks.size() + partialBricks.size() - bricksBefore);
}

void Octree::selectTraverse(Index cellIndex, Indices& insideCells, Indices& insideBricks, Indices& partialCells,
                            Indices& partialBricks, const FrustumSelector& selector) const {
    const auto& cell = _cells[cellIndex];
    switch (testCell(cell.getLocation(), selector.planes)) {
    case OUTSIDE:
        return;
    case INTERSECT:
        if (cellSize(cell.getLocation(), selector) < 0.0f) {
            return;
        }
        partialCells.push_back(cellIndex);
        if (cell.hasBrickItems()) {
            partialBricks.push_back(cell.brick());
        }
        for (int octant = 0; octant < 8; ++octant) {
            if (cell.child(octant) != INVALID) {
                selectTraverse(cell.child(octant), insideCells, insideBricks, partialCells, partialBricks, selector);
            }
        }
        return;
    case INSIDE:
        selectBranch(cellIndex, insideCells, insideBricks, selector);
        return;
    }
}

void Octree::selectBranch(Index cellIndex, Indices& insideCells, Indices& insideBricks,
                          const FrustumSelector& selector) const {
    const auto& cell = _cells[cellIndex];
    if (cellSize(cell.getLocation(), selector) < 0.0f) {
        return;
    }
    insideCells.push_back(cellIndex);
    if (cell.hasBrickItems()) {
        insideBricks.push_back(cell.brick());
    }
    for (int octant = 0; octant < 8; ++octant) {
        if (cell.child(octant) != INVALID) {
            selectBranch(cell.child(octant), insideCells, insideBricks, selector);
        }
    }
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
    auto append = [](ItemIDs& into, const ItemIDs& from) { into.insert(into.end(), from.begin(), from.end()); };
    for (const auto brick : selection.insideBricks) {
        append(selection.insideItems, getConcreteBrick(brick).items);
        append(selection.insideSubcellItems, getConcreteBrick(brick).subcellItems);
    }
    for (const auto brick : selection.partialBricks) {
        append(selection.partialItems, getConcreteBrick(brick).items);
        append(selection.partialSubcellItems, getConcreteBrick(brick).subcellItems);
    }
    return int(selection.numItems());
}

} // namespace render
