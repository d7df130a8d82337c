#pragma once

// The joint hierarchy of one model: names, parents, default poses, the left/right mirror map and
// the inverse bind data of its meshes. Read-only once built.

#include <memory>
#include <vector>

#include <QtCore/QHash>
#include <QtCore/QString>

#include "AnimPose.h"
#include "Transform.h"
#include "ZBM.h"

class AnimSkeleton {
public:
    using Pointer = std::shared_ptr<const AnimSkeleton>;

    struct ClusterBind {
        int jointIndex{0};
        glm::mat4 inverseBindMatrix{1.0f};
        Transform inverseBindTransform;
    };

    // A record whose parents don't come before their children gives an empty skeleton.
    explicit AnimSkeleton(const zbm::Model& model);

    int getNumJoints() const { return _jointsSize; }
    const QString& getJointName(int jointIndex) const { return _joints[jointIndex].name; }
    int getParentIndex(int jointIndex) const { return _parentIndices[jointIndex]; }
    int nameToJointIndex(const QString& jointName) const { return _jointIndicesByName.value(jointName, -1); }
    std::vector<int> lookUpJointIndices(const std::vector<QString>& jointNames) const;

    const AnimPose& getRelativeDefaultPose(int jointIndex) const { return _relativeDefaultPoses[jointIndex]; }
    const AnimPose& getAbsoluteDefaultPose(int jointIndex) const { return _absoluteDefaultPoses[jointIndex]; }
    const AnimPoseVec& getRelativeDefaultPoses() const { return _relativeDefaultPoses; }
    const AnimPoseVec& getAbsoluteDefaultPoses() const { return _absoluteDefaultPoses; }
    const AnimPose& getPreRotationPose(int jointIndex) const { return _relativePreRotationPoses[jointIndex]; }
    const AnimPose& getPostRotationPose(int jointIndex) const { return _relativePostRotationPoses[jointIndex]; }

    // Identity for an index outside the joints or the given poses.
    AnimPose getAbsolutePose(int jointIndex, const AnimPoseVec& relativePoses) const;
    void convertRelativePosesToAbsolute(AnimPoseVec& poses) const;
    void convertAbsolutePosesToRelative(AnimPoseVec& poses) const;
    void convertRelativeRotationsToAbsolute(std::vector<glm::quat>& rotations) const;
    void convertAbsoluteRotationsToRelative(std::vector<glm::quat>& rotations) const;

    int getChainDepth(int jointIndex) const;
    std::vector<int> getChildrenOfJoint(int jointIndex) const;

    void mirrorAbsolutePoses(AnimPoseVec& poses) const;
    // Writes a scratch buffer of the skeleton: calls on one skeleton must not overlap.
    void mirrorRelativePoses(AnimPoseVec& poses) const;
    int getMirrorJointIndex(int jointIndex) const { return _mirrorMap[jointIndex]; }
    const std::vector<int>& getNonMirroredIndices() const { return _nonMirroredIndices; }

    const glm::mat4& getGeometryOffset() const { return _geometryOffset; }
    int getNumMeshes() const { return (int)_clusterBindMatrices.size(); }
    int getNumClusters(int meshIndex) const { return (int)_clusterBindMatrices[meshIndex].size(); }
    const ClusterBind& getClusterBind(int meshIndex, int clusterIndex) const {
        return _clusterBindMatrices[meshIndex][clusterIndex];
    }

private:
    void buildSkeletonFromJoints(const zbm::Model& model);

    std::vector<zbm::Joint> _joints;
    std::vector<int> _parentIndices;
    int _jointsSize{0};
    AnimPoseVec _relativeDefaultPoses;
    AnimPoseVec _absoluteDefaultPoses;
    AnimPoseVec _relativePreRotationPoses;
    AnimPoseVec _relativePostRotationPoses;
    mutable AnimPoseVec _nonMirroredPoses;
    std::vector<int> _nonMirroredIndices;
    std::vector<int> _mirrorMap;
    QHash<QString, int> _jointIndicesByName;
    std::vector<std::vector<ClusterBind>> _clusterBindMatrices;
    glm::mat4 _geometryOffset{1.0f};
};
