#pragma once

// A fixed chain of at most ten joint poses, tip first, that the two-bone, spline and pole-vector
// solvers edit in place of a whole pose vector: built from a tip up to its root, edited, its
// invalidated absolute poses rebuilt, blended, and written back.

#include <array>

#include "AnimPose.h"

class AnimSkeleton;

class AnimChain {
public:
    static constexpr int MAX_LENGTH = 10;

    struct ChainElem {
        AnimPose relativePose;
        AnimPose absolutePose;
        int jointIndex{-1};
        bool dirty{true};
    };

    AnimChain() = default;
    // Only the elements in use are copied; the rest of the copy stays default.
    AnimChain(const AnimChain& other) { *this = other; }
    AnimChain& operator=(const AnimChain& other) {
        if (this != &other) {
            _chain = {};
            _size = other._size;
            for (int i = 0; i < _size; ++i) {
                _chain[i] = other._chain[i];
            }
        }
        return *this;
    }

    // False when the tip's ancestry is longer than the chain: it then holds the ten joints nearest
    // the tip and no absolute poses.
    bool buildFromRelativePoses(const AnimSkeleton& skeleton, const AnimPoseVec& relativePoses, int tipIndex);
    void buildDirtyAbsolutePoses();
    // Marks the joint and every element nearer the tip dirty; false when no element holds the joint.
    bool setRelativePoseAtJointIndex(int jointIndex, const AnimPose& pose);
    // Alpha 1 keeps this chain's poses, 0 takes the source's; chains of another size change nothing.
    void blend(const AnimChain& source, float alpha);
    void outputRelativePoses(AnimPoseVec& poses) const;
    // The identity pose for a joint outside the chain.
    AnimPose getAbsolutePoseFromJointIndex(int jointIndex) const;
    int indexOfJoint(int jointIndex) const;

    int size() const { return _size; }
    const ChainElem& operator[](int i) const { return _chain[i]; }
    ChainElem& operator[](int i) { return _chain[i]; }

protected:
    std::array<ChainElem, MAX_LENGTH> _chain;
    int _size{0};
};
