// A fixed chain of at most ten joint poses, tip first, that the two-bone, spline and pole-vector
// solvers edit in place of a whole pose vector.

#include "AnimChain.h"

#include <algorithm>

#include "AnimSkeleton.h"

bool AnimChain::buildFromRelativePoses(const AnimSkeleton& skeleton, const AnimPoseVec& relativePoses, int tipIndex) {
    _size = 0;
    int index = tipIndex;
    const int jointCount = std::min(skeleton.getNumJoints(), (int)relativePoses.size());
    while (index != -1) {
        if (_size == MAX_LENGTH || index < 0 || index >= jointCount) {
            return false;
        }
        ChainElem& elem = _chain[_size++];
        elem.relativePose = relativePoses[index];
        elem.jointIndex = index;
        elem.dirty = true;
        index = skeleton.getParentIndex(index);
    }
    buildDirtyAbsolutePoses();
    return true;
}

void AnimChain::buildDirtyAbsolutePoses() {
    if (_size == 0) {
        return;
    }
    ChainElem& rootEnd = _chain[_size - 1];
    rootEnd.absolutePose = rootEnd.relativePose;
    rootEnd.dirty = false;
    for (int i = _size - 2; i >= 0; --i) {
        if (_chain[i].dirty) {
            _chain[i].absolutePose = _chain[i + 1].absolutePose * _chain[i].relativePose;
            _chain[i].dirty = false;
        }
    }
}

bool AnimChain::setRelativePoseAtJointIndex(int jointIndex, const AnimPose& pose) {
    bool found = false;
    for (int i = _size - 1; i >= 0; --i) {
        if (found) {
            _chain[i].dirty = true;
        } else if (_chain[i].jointIndex == jointIndex) {
            _chain[i].relativePose = pose;
            _chain[i].dirty = true;
            found = true;
        }
    }
    return found;
}

void AnimChain::blend(const AnimChain& source, float alpha) {
    if (source._size != _size) {
        return;
    }
    for (int i = 0; i < _size; ++i) {
        _chain[i].relativePose.blend(source._chain[i].relativePose, alpha);
        _chain[i].dirty = true;
    }
}

void AnimChain::outputRelativePoses(AnimPoseVec& poses) const {
    for (int i = 0; i < _size; ++i) {
        const int index = _chain[i].jointIndex;
        if (index >= 0 && index < (int)poses.size()) {
            poses[index] = _chain[i].relativePose;
        }
    }
}

int AnimChain::indexOfJoint(int jointIndex) const {
    for (int i = 0; i < _size; ++i) {
        if (_chain[i].jointIndex == jointIndex) {
            return i;
        }
    }
    return -1;
}

AnimPose AnimChain::getAbsolutePoseFromJointIndex(int jointIndex) const {
    const int i = indexOfJoint(jointIndex);
    return i >= 0 ? _chain[i].absolutePose : AnimPose::identity;
}
