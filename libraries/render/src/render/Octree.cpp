// Loose octree: locations, cell allocation and pruning, item lists, frustum
// selection.

#include "Octree.h"

#include <algorithm>
#include <cmath>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    ++_version;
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
    ++_version;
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
    ++_version;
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

constexpr size_t LAYOUT_COST_IN_VISITS = 4;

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
#if defined(__SSE2__)
        // Planes in two groups of four lanes; the two spare lanes hold a plane
        // that everything is in front of.
        std::array<float, 8> lanes[10];
        for (size_t i = 0; i < 8; ++i) {
            const bool spare = i >= _planes.size();
            const glm::vec4 plane = spare ? glm::vec4(0.0f, 0.0f, 0.0f, 1.0f) : _planes[i];
            const glm::vec3 far = spare ? glm::vec3(0.0f) : _far[i];
            const glm::vec3 near = spare ? glm::vec3(0.0f) : _near[i];
            const float values[10] = {plane.x, plane.y, plane.z, plane.w, far.x, far.y, far.z, near.x, near.y, near.z};
            for (size_t v = 0; v < 10; ++v) {
                lanes[v][i] = values[v];
            }
        }
        for (size_t group = 0; group < 2; ++group) {
            for (size_t v = 0; v < 10; ++v) {
                _lanes[group][v] = _mm_loadu_ps(lanes[v].data() + 4 * group);
            }
        }
#endif
        if (const auto* perspective = dynamic_cast<const Octree::PerspectiveSelector*>(&selector)) {
            _kind = PERSPECTIVE;
            _eyePos = perspective->eyePos;
            _squareTanAlpha = perspective->squareTanAlpha;
        } else if (const auto* orthographic = dynamic_cast<const Octree::OrthographicSelector*>(&selector)) {
            _kind = ORTHOGRAPHIC;
            _squareMinSize = orthographic->squareMinSize;
        }
    }

    __attribute__((always_inline)) Octree::CellTest test(const glm::vec3& minCorner, float dim) const {
#if defined(__SSE2__)
        // Four planes at a time, each lane with the operations of the scalar
        // form below in the same order, so results are the same to the bit.
        const __m128 cornerX = _mm_set1_ps(minCorner.x);
        const __m128 cornerY = _mm_set1_ps(minCorner.y);
        const __m128 cornerZ = _mm_set1_ps(minCorner.z);
        const __m128 size = _mm_set1_ps(dim);
        const __m128 zero = _mm_setzero_ps();
        int behind = 0;
        int straddles = 0;
        for (const auto& group : _lanes) {
            auto distance = [&](size_t x) {
                const __m128 pointX = _mm_add_ps(cornerX, _mm_mul_ps(group[x], size));
                const __m128 pointY = _mm_add_ps(cornerY, _mm_mul_ps(group[x + 1], size));
                const __m128 pointZ = _mm_add_ps(cornerZ, _mm_mul_ps(group[x + 2], size));
                const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(group[0], pointX), _mm_mul_ps(group[1], pointY)),
                                              _mm_mul_ps(group[2], pointZ));
                return _mm_add_ps(dot, group[3]);
            };
            behind |= _mm_movemask_ps(_mm_cmplt_ps(distance(4), zero));
            straddles |= _mm_movemask_ps(_mm_cmplt_ps(distance(7), zero));
        }
        if (behind) {
            return Octree::OUTSIDE;
        }
        return straddles ? Octree::INTERSECT : Octree::INSIDE;
#else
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
#endif
    }

    // True when every cell of this one's subtree, down to the smallest depth, passes the size
    // test. Perspective: the smallest radius against the farthest corner, with a margin of two
    // that rounding can't cross; orthographic: the test of the smallest cell, which the larger
    // ones pass too.
    __attribute__((always_inline)) bool subtreeKeepsSize(const glm::vec3& minCorner, float dim) const {
        constexpr float SMALLEST_RADIUS = Octree::SMALLEST_DIM * 1.732f * 0.5f;
        switch (_kind) {
        case PERSPECTIVE: {
            const glm::vec3 low = minCorner - _eyePos;
            const glm::vec3 high = low + dim;
            const glm::vec3 far = glm::max(glm::abs(low), glm::abs(high));
            return SMALLEST_RADIUS * SMALLEST_RADIUS >= 2.0f * _squareTanAlpha * glm::dot(far, far);
        }
        case ORTHOGRAPHIC:
            return SMALLEST_RADIUS * SMALLEST_RADIUS - _squareMinSize >= 0.0f;
        default:
            return false;
        }
    }

    // Negative when the cell is too small to keep.
    __attribute__((always_inline)) float size(const glm::vec3& position, float dim) const {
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
#if defined(__SSE2__)
    // Per group: normal x, y, z, distance, far corner offsets x, y, z, near corner offsets x, y, z.
    __m128 _lanes[2][10];
#endif
    Kind _kind{OTHER};
    glm::vec3 _eyePos{0.0f};
    float _squareTanAlpha{0.0f};
    float _squareMinSize{0.0f};
};

} // namespace

int Octree::selectCells(Indices& insideCells, Indices& insideBricks, Indices& partialCells, Indices& partialBricks,
                        const FrustumSelector& selector) const {
    return selectCells(insideCells, insideBricks, partialCells, partialBricks, selector, nullptr);
}

void Octree::layOutForSelection() const {
    auto& layout = _layout;
    const size_t liveCells = _cells.size() - _freeCells.size();
    layout.cells.clear();
    layout.cellIndices.clear();
    layout.brickIndices.clear();
    layout.itemStarts.clear();
    layout.subcellItemStarts.clear();
    layout.items.clear();
    layout.subcellItems.clear();
    layout.cells.reserve(liveCells);
    layout.cellIndices.reserve(liveCells);
    layout.brickIndices.reserve(liveCells);
    layout.itemStarts.reserve(liveCells + 1);
    layout.subcellItemStarts.reserve(liveCells + 1);

    // Depth first, children in octant order: the order of the walk in
    // selectCells. A cell closes the subtrees of the cells on the current path
    // at its depth or deeper, since every child is one level below its parent.
    std::array<Index, 8 * (MAX_DEPTH + 1)> stack;
    std::array<size_t, MAX_DEPTH + 1> open;
    size_t top = 0;
    int openDepth = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Index index = stack[--top];
        const auto& cell = _cells[size_t(index)];
        const auto& location = cell.getLocation();
        const int depth = std::clamp<int>(location.depth, 0, MAX_DEPTH);
        const size_t position = layout.cells.size();
        for (int d = depth; d < openDepth; ++d) {
            layout.cells[open[size_t(d)]].end = Index(position);
        }
        open[size_t(depth)] = position;
        openDepth = depth + 1;
        layout.cells.push_back(LaidOutCell{location.x, location.y, location.z, int8_t(depth),
                                           uint8_t(cell.hasBrickItems() ? 1 : 0), Index(position + 1)});
        layout.cellIndices.push_back(index);
        layout.brickIndices.push_back(cell.brick());
        layout.itemStarts.push_back(uint32_t(layout.items.size()));
        layout.subcellItemStarts.push_back(uint32_t(layout.subcellItems.size()));
        if (cell.hasBrickItems()) {
            const auto& brick = _bricks[size_t(cell.brick())];
            layout.items.insert(layout.items.end(), brick.items.begin(), brick.items.end());
            layout.subcellItems.insert(layout.subcellItems.end(), brick.subcellItems.begin(), brick.subcellItems.end());
        }
        if (cell.hasChildren()) {
            for (int octant = 7; octant >= 0; --octant) {
                const Index child = cell.child(octant);
                if (child != INVALID) {
                    __builtin_prefetch(&_cells[size_t(child)]);
                    stack[top++] = child;
                }
            }
        }
    }
    for (int d = 0; d < openDepth; ++d) {
        layout.cells[open[size_t(d)]].end = Index(layout.cells.size());
    }
    layout.itemStarts.push_back(uint32_t(layout.items.size()));
    layout.subcellItemStarts.push_back(uint32_t(layout.subcellItems.size()));
    layout.version = _version;
}

int Octree::selectCells(Indices& insideCells, Indices& insideBricks, Indices& partialCells, Indices& partialBricks,
                        const FrustumSelector& selector, BrickSpans* spans) const {
    const size_t bricksBefore = insideBricks.size() + partialBricks.size();
    if (_layout.version != _version) {
        if (_walkedVersion != _version) {
            _walkedVersion = _version;
            _walkedCells = 0;
        }
        // Once walks of this tree have cost about what laying it out costs, lay it out: that
        // reads each cell, its brick and its ids, about four times a walk's cost per cell.
        if (_walkedCells >= LAYOUT_COST_IN_VISITS * (_cells.size() - _freeCells.size())) {
            layOutForSelection();
        }
    }
    const FlatSelector flat(selector);
    const auto& root = _cells[0];
    partialCells.push_back(0);
    if (root.hasBrickItems()) {
        partialBricks.push_back(root.brick());
    }

    if (_layout.version == _version) {
        const auto& cells = _layout.cells;
        const auto& cellIndices = _layout.cellIndices;
        const auto& brickIndices = _layout.brickIndices;
        if (spans) {
            spans->used = true;
            BrickSpans::add(spans->partial, 0);
        }
        // Cells of an inside subtree skip the plane tests up to its end; a cell
        // left out skips its own subtree.
        // Likewise cells of a subtree known to pass the size test skip it.
        const size_t count = cells.size();
        size_t insideEnd = 0;
        size_t keptEnd = 0;
        for (size_t i = 1; i < count;) {
            const auto& cell = cells[i];
            const float dim = DEPTH_DIMS[size_t(cell.depth)];
            const glm::vec3 position(cell.x, cell.y, cell.z);
            const glm::vec3 minCorner = position * dim;
            bool inside = i < insideEnd;
            if (!inside) {
                const auto result = flat.test(minCorner, dim);
                if (result == OUTSIDE) {
                    i = size_t(cell.end);
                    continue;
                }
                inside = result == INSIDE;
                if (inside) {
                    insideEnd = size_t(cell.end);
                }
            }
            if (i >= keptEnd) {
                if (flat.subtreeKeepsSize(minCorner, dim)) {
                    keptEnd = size_t(cell.end);
                } else if (flat.size(position, dim) < 0.0f) {
                    i = size_t(cell.end);
                    continue;
                }
            }
            if (inside) {
                insideCells.push_back(cellIndices[i]);
                if (cell.hasItems) {
                    insideBricks.push_back(brickIndices[i]);
                }
                if (spans) {
                    BrickSpans::add(spans->inside, uint32_t(i));
                }
            } else {
                partialCells.push_back(cellIndices[i]);
                if (cell.hasItems) {
                    partialBricks.push_back(brickIndices[i]);
                }
                if (spans) {
                    BrickSpans::add(spans->partial, uint32_t(i));
                }
            }
            ++i;
        }
        return int(insideBricks.size() + partialBricks.size() - bricksBefore);
    }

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

    size_t visited = 0;
    while (top > 0) {
        const Entry entry = stack[--top];
        ++visited;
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
    _walkedCells += visited;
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
    return selectCells(selection, frustum, lodAngle, nullptr);
}

int ItemSpatialTree::selectCells(ItemSelection& selection, const ViewFrustum& frustum, float lodAngle,
                                 BrickSpans* spans) const {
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
                               selection.partialBricks, *selector, spans);
}

int ItemSpatialTree::selectCellItems(ItemSelection& selection, const ItemFilter&, const ViewFrustum& frustum,
                                     float lodAngle) const {
    auto& spans = _spans;
    spans.inside.clear();
    spans.partial.clear();
    spans.used = false;
    // Bricks already in the lists are read from the bricks themselves, with the new ones.
    const bool fresh = selection.insideBricks.empty() && selection.partialBricks.empty();
    selectCells(selection, frustum, lodAngle, fresh ? &spans : nullptr);
    // Counts the ids of the selected bricks to reserve the lists, then appends them.
    auto fill = [&selection](const auto& insideSource, const auto& partialSource, auto count, auto append) {
        size_t inside = selection.insideItems.size(), insideSmall = selection.insideSubcellItems.size();
        size_t partial = selection.partialItems.size(), partialSmall = selection.partialSubcellItems.size();
        count(insideSource, inside, insideSmall);
        count(partialSource, partial, partialSmall);
        selection.insideItems.reserve(inside);
        selection.insideSubcellItems.reserve(insideSmall);
        selection.partialItems.reserve(partial);
        selection.partialSubcellItems.reserve(partialSmall);
        append(insideSource, selection.insideItems, selection.insideSubcellItems);
        append(partialSource, selection.partialItems, selection.partialSubcellItems);
        return int(selection.numItems());
    };

    if (spans.used) {
        // The layout keeps the ids of consecutive cells together, in the order bricks are selected.
        const auto& layout = _layout;
        auto count = [&layout](const std::vector<BrickSpans::Run>& runs, size_t& fit, size_t& small) {
            for (const auto& run : runs) {
                fit += layout.itemStarts[run.second] - layout.itemStarts[run.first];
                small += layout.subcellItemStarts[run.second] - layout.subcellItemStarts[run.first];
            }
        };
        auto append = [&layout](const std::vector<BrickSpans::Run>& runs, ItemIDs& fit, ItemIDs& small) {
            for (const auto& run : runs) {
                fit.insert(fit.end(), layout.items.begin() + layout.itemStarts[run.first],
                           layout.items.begin() + layout.itemStarts[run.second]);
                small.insert(small.end(), layout.subcellItems.begin() + layout.subcellItemStarts[run.first],
                             layout.subcellItems.begin() + layout.subcellItemStarts[run.second]);
            }
        };
        return fill(spans.inside, spans.partial, count, append);
    }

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
    return fill(selection.insideBricks, selection.partialBricks, count, append);
}

} // namespace render
