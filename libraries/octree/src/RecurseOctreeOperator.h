#pragma once

// Visitor of the operator walk: a visit before and after each element's children, and the chance
// to create a missing child on the way down.

#include <memory>

class OctreeElement;
using OctreeElementPointer = std::shared_ptr<OctreeElement>;

class RecurseOctreeOperator {
public:
    // False skips the element's children.
    virtual bool preRecursion(const OctreeElementPointer& element) = 0;
    // The walk's result for this element: false stops the parent's remaining children.
    virtual bool postRecursion(const OctreeElementPointer& element) = 0;
    // Offered a missing child; may create it.
    virtual OctreeElementPointer createChildAt(const OctreeElementPointer& element, int childIndex) { return nullptr; }
};
