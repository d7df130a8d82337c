#pragma once

// Fixed sizes and limits of the octree.

#include <cmath>

// The tree spans one cube of this edge, centred on the origin.
constexpr float TREE_EDGE = 32768.0f;
constexpr float HALF_TREE_EDGE = TREE_EDGE / 2.0f;

// Walks give up beyond this recursion depth.
constexpr int DANGEROUSLY_DEEP_RECURSION = 200;
// Octree data is refused beyond this many levels, counting code sections and nesting together.
constexpr int UNREASONABLY_DEEP_RECURSION = 29;

// The edge at DANGEROUSLY_DEEP_RECURSION levels. In single precision it is 0, so it is kept in
// double precision, where it is not.
const double SMALLEST_ELEMENT_EDGE = std::ldexp(double(TREE_EDGE), -DANGEROUSLY_DEEP_RECURSION);
// The edge at UNREASONABLY_DEEP_RECURSION levels: 2^-14 m.
constexpr float SMALLEST_REASONABLE_ELEMENT_EDGE = TREE_EDGE / float(1 << UNREASONABLY_DEEP_RECURSION);

constexpr float UNIT_CUBE_HALF_DIAGONAL = 0.86602540378f; // sqrt(3) / 2
