#pragma once

// How a limb node is easing between its snapshot and its current result after being switched on,
// off or retargeted.

enum class IKInterpType { None = 0, SnapshotToUnderPoses, SnapshotToSolve };
