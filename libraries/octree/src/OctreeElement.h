#pragma once

// One cell of the octree: its cube, its octal code, and up to eight children by index, with the
// process-wide cell statistics.

#include <atomic>
#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

#include <QtCore/QHash>

#include <AACube.h>

class AABox;
class OctreeElement;
class ReadBitstreamToTreeParams;
class ViewFrustum;

using OctreeElementPointer = std::shared_ptr<OctreeElement>;
using ConstOctreeElementPointer = std::shared_ptr<const OctreeElement>;
// What a scene encoder keeps per element between packets; the derived trees say what it holds.
using OctreeElementExtraEncodeData = QHash<const OctreeElement*, std::shared_ptr<void>>;

class OctreeElement : public std::enable_shared_from_this<OctreeElement> {
public:
    static constexpr int NUMBER_OF_CHILDREN = 8;
    // Codes up to this long are kept inside the element.
    static constexpr int MAX_INLINE_OCTAL_CODE_BYTES = 8;
    // What the statistics count for an element's external child array.
    static constexpr int EXTERNAL_CHILDREN_MEMORY = NUMBER_OF_CHILDREN * int(sizeof(std::shared_ptr<int>));

    OctreeElement() = default;
    OctreeElement(const OctreeElement&) = delete;
    OctreeElement& operator=(const OctreeElement&) = delete;

    // Makes an element of the derived type for the code (taking ownership of it); null is the root.
    virtual OctreeElementPointer createNewElement(unsigned char* octalCode = nullptr) = 0;
    // What createNewElement of a derived type does: a new element of that type, initialised.
    template <typename Element>
    static std::shared_ptr<Element> create(unsigned char* octalCode) {
        auto element = std::make_shared<Element>();
        element->init(octalCode);
        return element;
    }
    // Takes ownership of the code (allocated with new[]); null stands for the root.
    virtual void init(unsigned char* octalCode);
    virtual ~OctreeElement();

    virtual OctreeElementPointer addChildAtIndex(int childIndex);
    virtual void calculateAverageFromChildren() {}
    virtual bool collapseChildren() { return false; }
    virtual bool isLeaf() const { return _childBitmask == 0; }
    virtual bool hasContent() const { return isLeaf(); }
    virtual void splitChildren() {}
    virtual bool requiresSplit() const { return false; }
    virtual void debugExtraEncodeData(const OctreeElementExtraEncodeData& extraEncodeData) const {
        (void)extraEncodeData;
    }
    // The derived element's own data; returns the bytes it read, at most bytesLeft.
    virtual int readElementDataFromBuffer(const unsigned char* data, int bytesLeft, ReadBitstreamToTreeParams& args) {
        return 0;
    }
    virtual bool isRendered() const { return false; }
    virtual bool deleteApproved() const { return true; }
    virtual bool hasDetailedContent() const { return isLeaf(); }
    virtual bool findSpherePenetration(const glm::vec3& center, float radius, glm::vec3& penetration) const;

    OctreeElementPointer getChildAtIndex(int childIndex) const;
    void deleteChildAtIndex(int childIndex);
    // Deletes the child and its subtree when every element in it approves; false otherwise.
    bool safeDeepDeleteChildAtIndex(int childIndex, int recursionCount = 0);
    bool isParentOf(const OctreeElementPointer& child) const;
    int getChildCount() const;

    // The child whose cube holds the point or the whole box; -1 when there is none.
    int getMyChildContaining(const glm::vec3& point) const;
    int getMyChildContaining(const AABox& box) const;
    int computeViewIntersection(const ViewFrustum& viewFrustum) const;

    void markWithChangedTime();

    const unsigned char* getOctalCode() const { return _octcodePointer ? _octalCode.pointer : _octalCode.buffer; }
    const AACube& getAACube() const { return _cube; }
    float getScale() const { return _cube.getScale(); }
    int getLevel() const;
    uint64_t getLastChanged() const { return _lastChanged; }
    uint8_t getChildBitmask() const { return _childBitmask; }
    bool isDirty() const { return _isDirty; }
    void clearDirtyBit() { _isDirty = false; }
    bool hasExternalChildren() const { return _externalChildrenAllocated; }
    bool hasSeparateOctalCode() const { return _octcodePointer; }

    static uint64_t getNodeCount() { return _nodeCount; }
    static uint64_t getInternalNodeCount() { return _nodeCount - _leafCount; }
    static uint64_t getLeafNodeCount() { return _leafCount; }
    static uint64_t getOctcodeMemoryUsage() { return _octcodeMemoryUsage; }
    static uint64_t getExternalChildrenMemoryUsage() { return _externalChildrenMemoryUsage; }

protected:
    void setChildAtIndex(int childIndex, const OctreeElementPointer& child);

    bool _isDirty{true};

private:
    void calculateAACube();

    AACube _cube;
    union {
        unsigned char buffer[MAX_INLINE_OCTAL_CODE_BYTES];
        unsigned char* pointer;
    } _octalCode{};
    uint64_t _lastChanged{0};
    OctreeElementPointer _singleChild;
    // Allocated only while there are two or more children; most elements are leaves.
    std::unique_ptr<OctreeElementPointer[]> _children;
    uint8_t _childBitmask{0};
    bool _octcodePointer{false};
    bool _externalChildrenAllocated{false};
    bool _initialized{false};

    static std::atomic<uint64_t> _nodeCount;
    static std::atomic<uint64_t> _leafCount;
    static std::atomic<uint64_t> _octcodeMemoryUsage;
    static std::atomic<uint64_t> _externalChildrenMemoryUsage;
};
