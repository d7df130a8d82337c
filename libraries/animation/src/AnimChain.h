#pragma once

// A fixed chain of at most ten joint poses, tip first, that the two-bone, spline and pole-vector
// solvers edit in place of a whole pose vector. Its operations come with those solvers.

#include <array>

#include "AnimPose.h"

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

    int size() const { return _size; }
    const ChainElem& operator[](int i) const { return _chain[i]; }
    ChainElem& operator[](int i) { return _chain[i]; }

protected:
    std::array<ChainElem, MAX_LENGTH> _chain;
    int _size{0};
};
