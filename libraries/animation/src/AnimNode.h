#pragma once

// Base of every node of an animation graph: identity and type, owned children, the bound
// skeleton, a weak link to the parent and the joints whose poses it publishes as variables.

#include <functional>
#include <memory>
#include <vector>

#include <QtCore/QString>

#include "AnimContext.h"
#include "AnimNodeType.h"
#include "AnimPose.h"
#include "AnimSkeleton.h"
#include "AnimVariantMap.h"

class AnimNode : public std::enable_shared_from_this<AnimNode> {
public:
    using Type = AnimNodeType;
    using Pointer = std::shared_ptr<AnimNode>;
    using ConstPointer = std::shared_ptr<const AnimNode>;
    using WeakPointer = std::weak_ptr<AnimNode>;
    // Answers whether to descend into the node's children.
    using Visitor = std::function<bool(Pointer)>;

    AnimNode(Type type, const QString& id) : _id(id), _type(type) {}
    virtual ~AnimNode() = default;

    const QString& getID() const { return _id; }
    Type getType() const { return _type; }

    // Relative poses, one per joint of the bound skeleton; valid until the next evaluation.
    virtual const AnimPoseVec& evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                        AnimVariantMap& triggersOut) = 0;
    virtual const AnimPoseVec& overlay(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                       AnimVariantMap& triggersOut, const AnimPoseVec& underPoses) {
        return evaluate(animVars, context, dt, triggersOut);
    }

    // Throws std::bad_weak_ptr on a node that no shared pointer owns.
    void addChild(Pointer child);
    void removeChild(Pointer child);
    void replaceChild(Pointer oldChild, Pointer newChild);
    Pointer getChild(int i) const;
    int getChildCount() const { return (int)_children.size(); }
    const std::vector<Pointer>& getChildren() const { return _children; }
    Pointer getParent() const { return _parent.lock(); }

    void setSkeleton(AnimSkeleton::Pointer skeleton);
    AnimSkeleton::Pointer getSkeleton() const { return _skeleton; }
    // Reach this node and its direct children, not deeper.
    void setActive(bool active);
    void setCurrentFrame(float frame);

    void addOutputJoint(const QString& jointName) { _outputJointNames.push_back(jointName); }
    const std::vector<QString>& getOutputJointNames() const { return _outputJointNames; }

    // Depth first, this node before its children.
    Pointer findByName(const QString& id);
    void traverse(const Visitor& visitor);
    template <typename T>
    std::shared_ptr<T> findFirstOfClass() {
        std::shared_ptr<T> result;
        traverse([&](Pointer node) {
            if (!result) {
                result = std::dynamic_pointer_cast<T>(node);
            }
            return !result;
        });
        return result;
    }

    const AnimPoseVec& getPoses() const { return getPosesInternal(); }

protected:
    virtual void setCurrentFrameInternal(float frame) {}
    virtual void setSkeletonInternal(AnimSkeleton::Pointer skeleton) { _skeleton = std::move(skeleton); }
    virtual void setActiveInternal(bool active) {}
    virtual const AnimPoseVec& getPosesInternal() const = 0;

    // Publishes each output joint's absolute rotation and position under id + joint name.
    void processOutputJoints(AnimVariantMap& triggersOut) const;

    QString _id;
    Type _type;
    std::vector<Pointer> _children;
    AnimSkeleton::Pointer _skeleton;
    WeakPointer _parent;
    std::vector<QString> _outputJointNames;

private:
    void traverseInternal(const Visitor& visitor, int depth);
};
