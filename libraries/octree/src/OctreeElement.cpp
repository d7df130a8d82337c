// Octree cells: child storage and bookkeeping.
#include "OctreeElement.h"

#include <cstring>

#include <QtCore/QDebug>

#include <AABox.h>
#include <Clock.h>
#include <OctalCode.h>
#include <SharedUtil.h>
#include <ViewFrustum.h>

#include "OctreeConstants.h"
#include "OctreeLogging.h"

std::atomic<uint64_t> OctreeElement::_nodeCount{0};
std::atomic<uint64_t> OctreeElement::_leafCount{0};
std::atomic<uint64_t> OctreeElement::_octcodeMemoryUsage{0};
std::atomic<uint64_t> OctreeElement::_externalChildrenMemoryUsage{0};

namespace {
int codeLength(const unsigned char* code) {
    return int(octalCodeByteLength(uint8_t(octalCodeSectionCount(code))));
}
} // namespace

void OctreeElement::init(unsigned char* octalCode) {
    unsigned char rootCode = 0;
    const unsigned char* code = octalCode ? octalCode : &rootCode;
    ++_nodeCount;
    ++_leafCount;
    _initialized = true;

    const int length = codeLength(code);
    if (length <= MAX_INLINE_OCTAL_CODE_BYTES) {
        memcpy(_octalCode.buffer, code, length);
        delete[] octalCode;
        _octcodePointer = false;
    } else {
        _octalCode.pointer = octalCode;
        _octcodePointer = true;
        _octcodeMemoryUsage += length;
    }

    _childBitmask = 0;
    _singleChild.reset();
    for (auto& child : _children) {
        child.reset();
    }
    _externalChildrenAllocated = false;
    _isDirty = true;

    calculateAACube();
    markWithChangedTime();
}

OctreeElement::~OctreeElement() {
    if (!_initialized) {
        return;
    }
    --_nodeCount;
    if (_childBitmask == 0) {
        --_leafCount;
    }
    if (_octcodePointer) {
        _octcodeMemoryUsage -= codeLength(_octalCode.pointer);
        delete[] _octalCode.pointer;
    }
    if (_externalChildrenAllocated) {
        _externalChildrenMemoryUsage -= EXTERNAL_CHILDREN_MEMORY;
    }
}

void OctreeElement::calculateAACube() {
    glm::vec3 unitCorner;
    octalCodeCorner(getOctalCode(), unitCorner);
    const float edge = std::ldexp(TREE_EDGE, -getLevel());
    _cube = AACube(unitCorner * TREE_EDGE - glm::vec3(HALF_TREE_EDGE), edge);
}

int OctreeElement::getLevel() const {
    return octalCodeSectionCount(getOctalCode());
}

void OctreeElement::markWithChangedTime() {
    _lastChanged = microsecondsSinceEpoch();
}

int OctreeElement::getChildCount() const {
    return bitCountOfByte(_childBitmask);
}

OctreeElementPointer OctreeElement::getChildAtIndex(int childIndex) const {
    if (childIndex < 0 || childIndex >= NUMBER_OF_CHILDREN) {
        return nullptr;
    }
    switch (getChildCount()) {
    case 0:
        return nullptr;
    case 1:
        return (_childBitmask & (0x80 >> childIndex)) ? _singleChild : nullptr;
    default:
        return _children[childIndex];
    }
}

void OctreeElement::setChildAtIndex(int childIndex, const OctreeElementPointer& child) {
    const int previousCount = getChildCount();
    const uint8_t bit = uint8_t(0x80 >> childIndex);
    if (child) {
        _childBitmask |= bit;
    } else {
        _childBitmask &= uint8_t(~bit);
    }
    const int newCount = getChildCount();

    if (previousCount == 0 && newCount == 1) {
        _singleChild = child;
    } else if (previousCount == 1 && newCount == 0) {
        _singleChild.reset();
    } else if (previousCount == 1 && newCount == 2) {
        const int previousIndex = nthSetBitPosition(uint8_t(_childBitmask & ~bit), 1);
        for (auto& slot : _children) {
            slot.reset();
        }
        _children[previousIndex] = std::move(_singleChild);
        _singleChild.reset();
        _children[childIndex] = child;
        _externalChildrenAllocated = true;
        _externalChildrenMemoryUsage += EXTERNAL_CHILDREN_MEMORY;
    } else if (previousCount == 2 && newCount == 1) {
        const int remainingIndex = nthSetBitPosition(_childBitmask, 1);
        _singleChild = std::move(_children[remainingIndex]);
        for (auto& slot : _children) {
            slot.reset();
        }
        _externalChildrenAllocated = false;
        _externalChildrenMemoryUsage -= EXTERNAL_CHILDREN_MEMORY;
    } else if (_externalChildrenAllocated) {
        _children[childIndex] = child;
    } else if (newCount == 1) {
        _singleChild = child;
    }
}

OctreeElementPointer OctreeElement::addChildAtIndex(int childIndex) {
    if (childIndex < 0 || childIndex >= NUMBER_OF_CHILDREN) {
        return nullptr;
    }
    OctreeElementPointer child = getChildAtIndex(childIndex);
    if (child) {
        return child;
    }
    unsigned char* code = childOctalCode(getOctalCode(), char(childIndex));
    if (!code) {
        return nullptr;
    }
    if (_childBitmask == 0) {
        --_leafCount;
    }
    child = createNewElement(code);
    setChildAtIndex(childIndex, child);
    _isDirty = true;
    markWithChangedTime();
    return child;
}

void OctreeElement::deleteChildAtIndex(int childIndex) {
    if (!getChildAtIndex(childIndex)) {
        return;
    }
    setChildAtIndex(childIndex, nullptr);
    _isDirty = true;
    markWithChangedTime();
    if (_childBitmask == 0) {
        ++_leafCount;
    }
}

bool OctreeElement::safeDeepDeleteChildAtIndex(int childIndex, int recursionCount) {
    if (recursionCount > DANGEROUSLY_DEEP_RECURSION) {
        OCTREE_REPEATED(QtDebugMsg, QStringLiteral("OctreeElement::safeDeepDeleteChildAtIndex() reached "
                                                   "DANGEROUSLY_DEEP_RECURSION, bailing!"));
        return false;
    }
    OctreeElementPointer child = getChildAtIndex(childIndex);
    if (!child || !child->deleteApproved()) {
        return false;
    }
    bool mayDelete = true;
    for (int i = 0; i < NUMBER_OF_CHILDREN; ++i) {
        if (child->getChildAtIndex(i)) {
            mayDelete = child->safeDeepDeleteChildAtIndex(i, recursionCount + 1);
            if (!mayDelete) {
                break;
            }
        }
    }
    if (!mayDelete) {
        return false;
    }
    deleteChildAtIndex(childIndex);
    _isDirty = true;
    markWithChangedTime();
    return true;
}

bool OctreeElement::isParentOf(const OctreeElementPointer& child) const {
    if (!child) {
        return false;
    }
    for (int i = 0; i < NUMBER_OF_CHILDREN; ++i) {
        if (getChildAtIndex(i) == child) {
            return true;
        }
    }
    return false;
}

int OctreeElement::getMyChildContaining(const glm::vec3& point) const {
    if (!_cube.contains(point)) {
        return -1;
    }
    const glm::vec3 center = _cube.calcCenter();
    return (point.x > center.x ? 4 : 0) + (point.y > center.y ? 2 : 0) + (point.z > center.z ? 1 : 0);
}

int OctreeElement::getMyChildContaining(const AABox& box) const {
    const float ourScale = getScale();
    const float boxLargestScale = box.getLargestDimension();
    if (boxLargestScale > ourScale) {
        qCDebug(octree, "UNEXPECTED -- OctreeElement::getMyChildContaining() boxLargestScale=[%f] > ourScale=[%f] ",
                double(boxLargestScale), double(ourScale));
    }
    const glm::vec3 minimum = box.getCorner();
    const glm::vec3 maximum = box.getCorner() + box.getDimensions();
    if (!_cube.contains(minimum) || !_cube.contains(maximum)) {
        return -1;
    }
    const int first = getMyChildContaining(minimum);
    return first == getMyChildContaining(maximum) ? first : -1;
}

int OctreeElement::computeViewIntersection(const ViewFrustum& viewFrustum) const {
    return viewFrustum.classifyCube(_cube);
}

bool OctreeElement::findSpherePenetration(const glm::vec3& center, float radius, glm::vec3& penetration) const {
    return _cube.penetrationOfSphere(center, radius, penetration);
}
