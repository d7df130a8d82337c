// Base of every node of an animation graph: identity and type, owned children, the bound
// skeleton, a weak link to the parent and the joints whose poses it publishes as variables.

#include "AnimNode.h"

#include <algorithm>

void AnimNode::addChild(Pointer child) {
    child->_parent = shared_from_this();
    _children.push_back(std::move(child));
}

void AnimNode::removeChild(Pointer child) {
    auto found = std::find(_children.begin(), _children.end(), child);
    if (found != _children.end()) {
        (*found)->_parent.reset();
        _children.erase(found);
    }
}

void AnimNode::replaceChild(Pointer oldChild, Pointer newChild) {
    auto found = std::find(_children.begin(), _children.end(), oldChild);
    if (found == _children.end() || !newChild) {
        return;
    }
    oldChild->_parent.reset();
    newChild->_parent = shared_from_this();
    if (_skeleton) {
        newChild->setSkeleton(_skeleton);
    }
    *found = std::move(newChild);
}

AnimNode::Pointer AnimNode::getChild(int i) const {
    return i >= 0 && i < (int)_children.size() ? _children[i] : nullptr;
}

void AnimNode::setSkeleton(AnimSkeleton::Pointer skeleton) {
    setSkeletonInternal(skeleton);
    for (const Pointer& child : _children) {
        child->setSkeleton(skeleton);
    }
}

void AnimNode::setActive(bool active) {
    setActiveInternal(active);
    for (const Pointer& child : _children) {
        child->setActiveInternal(active);
    }
}

void AnimNode::setCurrentFrame(float frame) {
    setCurrentFrameInternal(frame);
    for (const Pointer& child : _children) {
        child->setCurrentFrameInternal(frame);
    }
}

AnimNode::Pointer AnimNode::findByName(const QString& id) {
    Pointer result;
    traverse([&](Pointer node) {
        if (!result && node->getID() == id) {
            result = node;
        }
        return !result;
    });
    return result;
}

void AnimNode::traverse(const Visitor& visitor) {
    traverseInternal(visitor, 0);
}

void AnimNode::traverseInternal(const Visitor& visitor, int depth) {
    if (visitor(shared_from_this())) {
        for (const Pointer& child : _children) {
            child->traverseInternal(visitor, depth + 1);
        }
    }
}

void AnimNode::processOutputJoints(AnimVariantMap& triggersOut) const {
    if (!_skeleton) {
        return;
    }
    for (const QString& jointName : _outputJointNames) {
        const int jointIndex = _skeleton->nameToJointIndex(jointName);
        if (jointIndex < 0) {
            continue;
        }
        const AnimPose pose = _skeleton->getAbsolutePose(jointIndex, getPosesInternal());
        triggersOut.set(_id + jointName + QStringLiteral("Rotation"), pose.rot());
        triggersOut.set(_id + jointName + QStringLiteral("Position"), pose.trans());
    }
}
