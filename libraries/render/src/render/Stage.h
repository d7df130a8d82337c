#pragma once

// Per-scene shared state reached by name, and the index allocator of the typed stages.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace render {

class Stage {
public:
    virtual ~Stage() = default;
};
using StagePointer = std::shared_ptr<Stage>;

// Indices handed out in order, freed ones reused last in, first out.
class IndexAllocator {
public:
    static constexpr int32_t INVALID = -1;
    static constexpr int32_t MAX_INDEX = 0x3FFFFFFF;

    int32_t allocate() {
        if (!_freeIndices.empty()) {
            const auto index = _freeIndices.back();
            _freeIndices.pop_back();
            return index;
        }
        if (_nextNewIndex > _maxIndex) {
            return INVALID;
        }
        return _nextNewIndex++;
    }
    void free(int32_t index) {
        if (index >= 0 && index < _nextNewIndex &&
            std::find(_freeIndices.begin(), _freeIndices.end(), index) == _freeIndices.end()) {
            _freeIndices.push_back(index);
        }
    }
    int32_t getNumAllocated() const { return _nextNewIndex; }
    bool isFree(int32_t index) const {
        return std::find(_freeIndices.begin(), _freeIndices.end(), index) != _freeIndices.end();
    }
    // Lowers the limit, so exhaustion can be reached in tests.
    void setMaxIndex(int32_t maxIndex) { _maxIndex = std::min(maxIndex, MAX_INDEX); }

private:
    std::vector<int32_t> _freeIndices;
    int32_t _nextNewIndex{0};
    int32_t _maxIndex{MAX_INDEX};
};

template <class T>
class TypedStage : public Stage {
public:
    using Index = int32_t;
    using Indices = std::vector<Index>;
    static constexpr Index INVALID_INDEX = IndexAllocator::INVALID;

    Index newElement(const T& element) {
        const auto index = _allocator.allocate();
        if (index == INVALID_INDEX) {
            return index;
        }
        if (size_t(index) < _elements.size()) {
            _elements[index] = element;
        } else {
            _elements.push_back(element);
        }
        return index;
    }
    void freeElement(Index index) { _allocator.free(index); }
    T& editElement(Index index) { return _elements[index]; }
    const T& getElement(Index index) const { return _elements[index]; }
    bool checkIndex(Index index) const { return index >= 0 && size_t(index) < _elements.size(); }

    const Indices& getActiveList() const { return _activeIndices; }
    IndexAllocator& editAllocator() { return _allocator; }
    const IndexAllocator& getAllocator() const { return _allocator; }

protected:
    Index addActive(const T& element) {
        const auto index = newElement(element);
        if (index != INVALID_INDEX) {
            _activeIndices.push_back(index);
        }
        return index;
    }
    void removeActive(Index index) {
        const auto found = std::find(_activeIndices.begin(), _activeIndices.end(), index);
        if (found != _activeIndices.end()) {
            _activeIndices.erase(found);
        }
        freeElement(index);
    }

    IndexAllocator _allocator;
    std::vector<T> _elements;
    Indices _activeIndices;
};

} // namespace render
