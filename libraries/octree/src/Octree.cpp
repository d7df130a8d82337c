// The octree: data-section reader, element creation along codes, and the walks.
#include "Octree.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include <QtCore/QDebug>

#include <OctalCode.h>

#include "OctreeConstants.h"
#include "OctreeLogging.h"
#include "RecurseOctreeOperator.h"

namespace {
// Re-averaging counts its depth in one process-wide counter, so it must not run on two threads.
int reaverageDepth = 0;

bool childBit(uint8_t mask, int childIndex) {
    return (mask & (0x80 >> childIndex)) != 0;
}
} // namespace

Octree::Octree(bool shouldReaverage)
    : ReadWriteLockable(QReadWriteLock::Recursive), _shouldReaverage(shouldReaverage) {}

Octree::~Octree() = default;

void Octree::eraseAllOctreeElements(bool createNewRoot) {
    _rootElement = createNewRoot ? createNewElement() : nullptr;
    _isDirty = true;
}

OctreeElementPointer Octree::nodeForOctalCode(const OctreeElementPointer& ancestorElement,
                                              const unsigned char* octalCode,
                                              OctreeElementPointer* parentOfFoundElement) const {
    if (!octalCode) {
        return _rootElement;
    }
    const int sections = octalCodeSectionCount(octalCode);
    OctreeElementPointer current = ancestorElement;
    while (current && current->getLevel() < sections) {
        const int index = octalCodeBranchIndex(current->getOctalCode(), octalCode);
        OctreeElementPointer child = current->getChildAtIndex(index);
        if (!child) {
            break;
        }
        if (child->getLevel() == sections) {
            if (parentOfFoundElement) {
                *parentOfFoundElement = current;
            }
            return child;
        }
        current = child;
    }
    return current;
}

OctreeElementPointer Octree::createMissingElement(const OctreeElementPointer& lastParentElement,
                                                  const unsigned char* codeToReach, int recursionCount) {
    OctreeElementPointer parent = lastParentElement;
    const int sections = octalCodeSectionCount(codeToReach);
    for (;; ++recursionCount) {
        if (recursionCount > DANGEROUSLY_DEEP_RECURSION) {
            OCTREE_REPEATED(
                QtDebugMsg,
                QStringLiteral("Octree::createMissingElement() reached DANGEROUSLY_DEEP_RECURSION, bailing!"));
            return parent;
        }
        if (!parent || parent->getLevel() >= sections) {
            return parent;
        }
        const int index = octalCodeBranchIndex(parent->getOctalCode(), codeToReach);
        if (parent->requiresSplit()) {
            parent->splitChildren();
        }
        OctreeElementPointer child = parent->addChildAtIndex(index);
        if (!child) {
            return parent;
        }
        if (child->getLevel() == sections) {
            return child;
        }
        parent = child;
    }
}

bool Octree::readBitstreamToTree(const unsigned char* bitstream, uint64_t bufferSizeBytes,
                                 ReadBitstreamToTreeParams& args) {
    if (!args.destinationElement) {
        args.destinationElement = _rootElement;
    }
    if (!args.destinationElement || !bitstream) {
        return false;
    }
    // Sections come from one packet; anything larger is not one.
    const int size = int(std::min<uint64_t>(bufferSizeBytes, uint64_t(INT32_MAX)));
    int position = 0;
    while (position < size) {
        const unsigned char* code = bitstream + position;
        const int remaining = size - position;
        const int sections = octalCodeSectionCount(code, remaining);
        if (sections > UNREASONABLY_DEEP_RECURSION) {
            OCTREE_REPEATED(
                QtWarningMsg,
                QStringLiteral("UNEXPECTED: parsing of the octal code would make UNREASONABLY_DEEP_RECURSION... "
                               "numberOfThreeBitSectionsInStream: %1 This buffer is corrupt. Returning.")
                    .arg(sections));
            return false;
        }
        const int codeLength = octalCodeLength(code, remaining);
        if (sections < 0 || codeLength < 0) {
            OCTREE_REPEATED(QtWarningMsg, QStringLiteral("UNEXPECTED: parsing of the octal code would overflow the "
                                                         "buffer. This buffer is corrupt. Returning."));
            return false;
        }

        const OctreeElementPointer& destination = args.destinationElement;
        OctreeElementPointer element = sections == 0 ? destination : nodeForOctalCode(destination, code, nullptr);
        if (!element || element->getLevel() != sections) {
            element = createMissingElement(destination, code, 0);
            if (element && element->isDirty()) {
                _isDirty = true;
            }
        }
        if (!element || element->getLevel() != sections) {
            OCTREE_REPEATED(QtWarningMsg, QStringLiteral("UNEXPECTED: the octal code names no element below the "
                                                         "destination. This buffer is corrupt. Returning."));
            return false;
        }

        bool whole = true;
        const int consumed = readElementRecord(element, code + codeLength, remaining - codeLength, args, whole);
        if (!whole) {
            return false;
        }
        position += codeLength + consumed;
    }
    return true;
}

int Octree::readElementData(const OctreeElementPointer& destinationElement, const unsigned char* data,
                            int bytesAvailable, ReadBitstreamToTreeParams& args) {
    bool whole = true;
    return readElementRecord(destinationElement, data, bytesAvailable, args, whole);
}

int Octree::readElementRecord(const OctreeElementPointer& destination, const unsigned char* data, int bytesAvailable,
                              ReadBitstreamToTreeParams& args, bool& whole) {
    if (bytesAvailable <= 0) {
        qCDebug(octree) << "UNEXPECTED: readElementData() only had " << 0 << " bytes. Not enough for meaningful data.";
        return 0;
    }
    if (double(destination->getScale()) < SMALLEST_ELEMENT_EDGE) {
        qCDebug(octree) << "UNEXPECTED: readElementData() destination element is unreasonably small ["
                        << destination->getScale() << " meters] "
                        << " Discarding " << bytesAvailable << " remaining bytes.";
        return bytesAvailable;
    }
    // Refuses the rest of the section: nothing past the fault is applied.
    auto refuse = [&](const QString& reason) {
        OCTREE_REPEATED(QtWarningMsg, reason);
        whole = false;
        return bytesAvailable;
    };
    // Children may not go below UNREASONABLY_DEEP_RECURSION levels, whether the depth comes from
    // the code or from nested records.
    const bool childrenTooDeep = destination->getLevel() >= UNREASONABLY_DEEP_RECURSION;
    const QString tooDeep = QStringLiteral("UNEXPECTED: element records nest deeper than UNREASONABLY_DEEP_RECURSION. "
                                           "This buffer is corrupt. Discarding the rest of it.");

    int consumed = 0;
    const uint8_t colorMask = data[consumed++];
    for (int i = 0; i < OctreeElement::NUMBER_OF_CHILDREN; ++i) {
        if (childBit(colorMask, i)) {
            if (childrenTooDeep) {
                return refuse(tooDeep);
            }
            const bool existed = destination->getChildAtIndex(i) != nullptr;
            OctreeElementPointer child = destination->addChildAtIndex(i);
            if (!child) {
                return refuse(tooDeep);
            }
            const int read = child->readElementDataFromBuffer(data + consumed, bytesAvailable - consumed, args);
            if (read < 0 || read > bytesAvailable - consumed) {
                // The element this record made for its corrupt data goes again.
                if (!existed) {
                    destination->deleteChildAtIndex(i);
                }
                return refuse(QStringLiteral("UNEXPECTED: an element's data runs past the end of the buffer. "
                                             "This buffer is corrupt. Discarding the rest of it."));
            }
            consumed += read;
        }
        if (destination->isDirty()) {
            _isDirty = true;
        }
    }

    const int maskBytes = args.includeExistsBits ? 2 : 1;
    if (bytesAvailable - consumed < maskBytes) {
        if (bytesAvailable - consumed > 0) {
            return refuse(QStringLiteral("UNEXPECTED: readElementDataFromBuffer() only had %1 bytes before masks. "
                                         "Not enough for meaningful data.")
                              .arg(bytesAvailable - consumed));
        }
        return bytesAvailable;
    }
    const uint8_t existsMask = args.includeExistsBits ? data[consumed++] : 0xff;
    const uint8_t childMask = data[consumed++];
    if (childMask & ~existsMask) {
        return refuse(QStringLiteral("UNEXPECTED: an element record has children that its exists mask says do not "
                                     "exist. This buffer is corrupt. Discarding the rest of it."));
    }

    for (int i = 0; i < OctreeElement::NUMBER_OF_CHILDREN && consumed < bytesAvailable; ++i) {
        if (!childBit(childMask, i)) {
            continue;
        }
        if (childrenTooDeep) {
            return refuse(tooDeep);
        }
        const bool wasDirty = destination->isDirty();
        OctreeElementPointer child = destination->addChildAtIndex(i);
        if (!child) {
            return refuse(tooDeep);
        }
        if (!wasDirty && destination->isDirty()) {
            _isDirty = true;
        }
        consumed += readElementRecord(child, data + consumed, bytesAvailable - consumed, args, whole);
        if (!whole) {
            return bytesAvailable;
        }
    }

    if (args.includeExistsBits) {
        for (int i = 0; i < OctreeElement::NUMBER_OF_CHILDREN; ++i) {
            if (!childBit(existsMask, i) && destination->getChildAtIndex(i)) {
                destination->safeDeepDeleteChildAtIndex(i, 0);
                _isDirty = true;
            }
        }
    }

    if (destination == _rootElement && rootElementHasData() && consumed < bytesAvailable) {
        const int read = destination->readElementDataFromBuffer(data + consumed, bytesAvailable - consumed, args);
        if (read < 0 || read > bytesAvailable - consumed) {
            return refuse(QStringLiteral("UNEXPECTED: the root's data runs past the end of the buffer. "
                                         "This buffer is corrupt. Discarding the rest of it."));
        }
        consumed += read;
    }
    return consumed;
}

void Octree::reaverageOctreeElements(OctreeElementPointer element) {
    if (!_shouldReaverage) {
        return;
    }
    if (!element) {
        element = _rootElement;
        reaverageDepth = 0;
        if (!element) {
            return;
        }
    } else {
        if (reaverageDepth + 1 > UNREASONABLY_DEEP_RECURSION) {
            qCDebug(octree) << "Octree::reaverageOctreeElements()... bailing out of UNREASONABLY_DEEP_RECURSION";
            return;
        }
        ++reaverageDepth;
    }
    bool hadChildren = false;
    for (int i = 0; i < OctreeElement::NUMBER_OF_CHILDREN; ++i) {
        OctreeElementPointer child = element->getChildAtIndex(i);
        if (child) {
            reaverageOctreeElements(child);
            hadChildren = true;
        }
    }
    if (hadChildren && !element->collapseChildren()) {
        element->calculateAverageFromChildren();
    }
    if (element != _rootElement) {
        --reaverageDepth;
    }
}

void Octree::recurseTreeWithOperation(RecurseOctreeOperation operation, void* extraData) {
    if (_rootElement) {
        recurseElementWithOperation(_rootElement, operation, extraData, 0);
    }
}

void Octree::recurseElementWithOperation(const OctreeElementPointer& element, RecurseOctreeOperation operation,
                                         void* extraData, int recursionCount) {
    if (recursionCount > DANGEROUSLY_DEEP_RECURSION) {
        OCTREE_REPEATED(QtDebugMsg, QStringLiteral("Octree::recurseElementWithOperation() reached "
                                                   "DANGEROUSLY_DEEP_RECURSION, bailing!"));
        return;
    }
    if (operation(element, extraData)) {
        for (int i = 0; i < OctreeElement::NUMBER_OF_CHILDREN; ++i) {
            OctreeElementPointer child = element->getChildAtIndex(i);
            if (child) {
                recurseElementWithOperation(child, operation, extraData, recursionCount + 1);
            }
        }
    }
}

bool Octree::recurseTreeWithOperationSorted(RecurseOctreeOperation operation,
                                            RecurseOctreeSortingOperation sortOperation, void* extraData) {
    return _rootElement ? recurseElementWithOperationSorted(_rootElement, operation, sortOperation, extraData, 0)
                        : true;
}

bool Octree::recurseElementWithOperationSorted(const OctreeElementPointer& element, RecurseOctreeOperation operation,
                                               RecurseOctreeSortingOperation sortOperation, void* extraData,
                                               int recursionCount) {
    if (recursionCount > DANGEROUSLY_DEEP_RECURSION) {
        OCTREE_REPEATED(QtDebugMsg, QStringLiteral("Octree::recurseElementWithOperationSorted() reached "
                                                   "DANGEROUSLY_DEEP_RECURSION, bailing!"));
        return true;
    }
    const bool keepSearching = operation(element, extraData);

    struct Ranked {
        float priority;
        int index;
        OctreeElementPointer child;
    };
    Ranked ranked[OctreeElement::NUMBER_OF_CHILDREN];
    int count = 0;
    for (int i = 0; i < OctreeElement::NUMBER_OF_CHILDREN; ++i) {
        OctreeElementPointer child = element->getChildAtIndex(i);
        if (child) {
            const float priority = sortOperation(child, extraData);
            if (priority < FLT_MAX) {
                ranked[count++] = Ranked{priority, i, std::move(child)};
            }
        }
    }
    // Stable, so equal priorities keep their child order.
    std::stable_sort(ranked, ranked + count, [](const Ranked& a, const Ranked& b) { return a.priority < b.priority; });
    for (int i = 0; i < count; ++i) {
        if (!recurseElementWithOperationSorted(ranked[i].child, operation, sortOperation, extraData,
                                               recursionCount + 1)) {
            return false;
        }
    }
    return keepSearching;
}

bool Octree::recurseTreeWithOperator(RecurseOctreeOperator* operatorObject) {
    return _rootElement ? recurseElementWithOperator(_rootElement, operatorObject, 0) : false;
}

bool Octree::recurseElementWithOperator(const OctreeElementPointer& element, RecurseOctreeOperator* operatorObject,
                                        int recursionCount) {
    if (recursionCount > DANGEROUSLY_DEEP_RECURSION) {
        OCTREE_REPEATED(QtDebugMsg, QStringLiteral("Octree::recurseElementWithOperator() reached "
                                                   "DANGEROUSLY_DEEP_RECURSION, bailing!"));
        return false;
    }
    if (operatorObject->preRecursion(element)) {
        for (int i = 0; i < OctreeElement::NUMBER_OF_CHILDREN; ++i) {
            OctreeElementPointer child = element->getChildAtIndex(i);
            if (!child) {
                child = operatorObject->createChildAt(element, i);
            }
            if (child && !recurseElementWithOperator(child, operatorObject, recursionCount + 1)) {
                break;
            }
        }
    }
    return operatorObject->postRecursion(element);
}
