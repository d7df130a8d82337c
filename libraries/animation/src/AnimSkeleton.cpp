// The joint hierarchy of one model: names, parents, default poses, the left/right mirror map and
// the inverse bind data of its meshes. Read-only once built.

#include "AnimSkeleton.h"

#include <deque>

#include <QtCore/QDebug>

#include <glm/gtc/matrix_transform.hpp>

#include "AnimationLogging.h"

namespace {
bool isCentreLine(const QString& name) {
    static const QStringList names = {"Hips", "Spine", "Spine1", "Spine2", "Neck", "Head"};
    return names.contains(name);
}

// Every joint's parent must be a root marker or an earlier joint: the default poses and every
// relative/absolute conversion walk the joints in order.
bool parentsComeFirst(const zbm::Model& model) {
    for (int i = 0; i < model.joints.size(); ++i) {
        const int parent = model.joints[i].parentIndex;
        if (parent < -1 || parent >= i) {
            qCWarning(animation) << "AnimSkeleton: joint" << i << model.joints[i].name << "has parent" << parent
                                 << "which does not come before it; the skeleton is left empty";
            return false;
        }
    }
    return true;
}
} // namespace

AnimSkeleton::AnimSkeleton(const zbm::Model& model) {
    _geometryOffset = model.offset;
    if (parentsComeFirst(model)) {
        buildSkeletonFromJoints(model);
    }
}

void AnimSkeleton::buildSkeletonFromJoints(const zbm::Model& model) {
    _joints.assign(model.joints.begin(), model.joints.end());
    _jointsSize = (int)_joints.size();
    _parentIndices.reserve(_jointsSize);
    _relativePreRotationPoses.reserve(_jointsSize);
    _relativePostRotationPoses.reserve(_jointsSize);
    _absoluteDefaultPoses.reserve(_jointsSize);
    for (int i = 0; i < _jointsSize; ++i) {
        const zbm::Joint& joint = _joints[i];
        _parentIndices.push_back(joint.parentIndex);
        _relativePreRotationPoses.emplace_back(joint.preTransform * glm::mat4_cast(joint.preRotation));
        _relativePostRotationPoses.emplace_back(glm::mat4_cast(joint.postRotation) * joint.postTransform);
        const glm::mat4 relative = glm::translate(glm::mat4(1.0f), joint.translation) * joint.preTransform *
                                   glm::mat4_cast(joint.preRotation) * glm::mat4_cast(joint.rotation) *
                                   glm::mat4_cast(joint.postRotation) * joint.postTransform;
        if (joint.parentIndex < 0) {
            _absoluteDefaultPoses.emplace_back(relative);
        } else {
            _absoluteDefaultPoses.push_back(_absoluteDefaultPoses[joint.parentIndex] * AnimPose(relative));
        }
    }

    // Offsets turn a joint after every absolute pose exists, so its descendants stay where they are.
    for (auto offset = model.jointRotationOffsets.cbegin(); offset != model.jointRotationOffsets.cend(); ++offset) {
        if (offset.key() >= 0 && offset.key() < _jointsSize) {
            AnimPose& pose = _absoluteDefaultPoses[offset.key()];
            pose = pose * AnimPose(glm::vec3(1.0f), offset.value(), glm::vec3(0.0f));
        }
    }
    _relativeDefaultPoses = _absoluteDefaultPoses;
    convertAbsolutePosesToRelative(_relativeDefaultPoses);

    for (int i = 0; i < _jointsSize; ++i) {
        const zbm::Joint& joint = _joints[i];
        auto found = _jointIndicesByName.find(joint.name);
        if (found == _jointIndicesByName.end()) {
            _jointIndicesByName.insert(joint.name, i);
        } else if (joint.isSkeletonJoint && !_joints[found.value()].isSkeletonJoint) {
            found.value() = i;
        }
    }

    for (int i = 0; i < _jointsSize; ++i) {
        const QString& name = _joints[i].name;
        const bool sided = name.startsWith(QLatin1String("Left")) || name.startsWith(QLatin1String("Right"));
        if (!isCentreLine(name) && (!sided || name == QLatin1String("LeftEye") || name == QLatin1String("RightEye"))) {
            _nonMirroredIndices.push_back(i);
        }
        int mirror = i;
        if (name.startsWith(QLatin1String("Left"))) {
            mirror = nameToJointIndex(QLatin1String("Right") + name.mid(4));
        } else if (name.startsWith(QLatin1String("Right"))) {
            mirror = nameToJointIndex(QLatin1String("Left") + name.mid(5));
        }
        _mirrorMap.push_back(mirror >= 0 ? mirror : i);
    }

    for (const zbm::Mesh& mesh : model.meshes) {
        std::vector<ClusterBind> binds;
        binds.reserve(mesh.clusters.size());
        for (const zbm::Cluster& cluster : mesh.clusters) {
            ClusterBind bind;
            bind.jointIndex = cluster.jointIndex;
            bind.inverseBindMatrix = cluster.inverseBindMatrix;
            auto offset = model.jointRotationOffsets.find(cluster.jointIndex);
            if (offset != model.jointRotationOffsets.end()) {
                bind.inverseBindMatrix =
                    AnimPose(offset.value(), glm::vec3(0.0f)).inverse().toMatrix() * bind.inverseBindMatrix;
            }
            bind.inverseBindTransform.setFromMatrix(bind.inverseBindMatrix);
            binds.push_back(bind);
        }
        _clusterBindMatrices.push_back(std::move(binds));
    }
}

std::vector<int> AnimSkeleton::lookUpJointIndices(const std::vector<QString>& jointNames) const {
    std::vector<int> result;
    result.reserve(jointNames.size());
    for (const QString& name : jointNames) {
        const int index = nameToJointIndex(name);
        if (index < 0) {
            qCWarning(animation).noquote()
                << "AnimSkeleton::lookUpJointIndices(): could not find bone with name " + name;
        }
        result.push_back(index);
    }
    return result;
}

AnimPose AnimSkeleton::getAbsolutePose(int jointIndex, const AnimPoseVec& relativePoses) const {
    // Iterative: the parents come first, so the walk ends at a root within jointIndex steps.
    AnimPose result;
    bool first = true;
    while (jointIndex >= 0 && jointIndex < (int)relativePoses.size() && jointIndex < _jointsSize) {
        result = first ? relativePoses[jointIndex] : relativePoses[jointIndex] * result;
        first = false;
        jointIndex = _parentIndices[jointIndex];
    }
    return result;
}

void AnimSkeleton::convertRelativePosesToAbsolute(AnimPoseVec& poses) const {
    const int count = std::min(_jointsSize, (int)poses.size());
    for (int i = 0; i < count; ++i) {
        const int parent = _parentIndices[i];
        if (parent != -1) {
            poses[i] = poses[parent] * poses[i];
        }
    }
}

void AnimSkeleton::convertAbsolutePosesToRelative(AnimPoseVec& poses) const {
    const int count = std::min(_jointsSize, (int)poses.size());
    for (int i = count - 1; i >= 0; --i) {
        const int parent = _parentIndices[i];
        if (parent != -1) {
            poses[i] = poses[parent].inverse() * poses[i];
        }
    }
}

void AnimSkeleton::convertRelativeRotationsToAbsolute(std::vector<glm::quat>& rotations) const {
    const int count = std::min(_jointsSize, (int)rotations.size());
    for (int i = 0; i < count; ++i) {
        const int parent = _parentIndices[i];
        if (parent != -1) {
            rotations[i] = rotations[parent] * rotations[i];
        }
    }
}

void AnimSkeleton::convertAbsoluteRotationsToRelative(std::vector<glm::quat>& rotations) const {
    const int count = std::min(_jointsSize, (int)rotations.size());
    for (int i = count - 1; i >= 0; --i) {
        const int parent = _parentIndices[i];
        if (parent != -1) {
            rotations[i] = glm::inverse(rotations[parent]) * rotations[i];
        }
    }
}

int AnimSkeleton::getChainDepth(int jointIndex) const {
    int depth = 0;
    while (jointIndex >= 0 && jointIndex < _jointsSize) {
        ++depth;
        jointIndex = _parentIndices[jointIndex];
    }
    return depth;
}

std::vector<int> AnimSkeleton::getChildrenOfJoint(int jointIndex) const {
    std::vector<int> result;
    if (jointIndex < 0 || jointIndex >= _jointsSize) {
        return result;
    }
    std::vector<bool> inSubtree(_jointsSize, false);
    inSubtree[jointIndex] = true;
    for (int i = jointIndex + 1; i < _jointsSize; ++i) {
        const int parent = _parentIndices[i];
        if (parent >= 0 && inSubtree[parent]) {
            inSubtree[i] = true;
            result.push_back(i);
        }
    }
    return result;
}

void AnimSkeleton::mirrorAbsolutePoses(AnimPoseVec& poses) const {
    const int count = std::min(_jointsSize, (int)poses.size());
    const AnimPoseVec copy(poses.begin(), poses.begin() + count);
    for (int i = 0; i < count; ++i) {
        if (_mirrorMap[i] < count) {
            poses[_mirrorMap[i]] = copy[i].mirror();
        }
    }
}

void AnimSkeleton::mirrorRelativePoses(AnimPoseVec& poses) const {
    const int count = std::min(_jointsSize, (int)poses.size());
    _nonMirroredPoses.clear();
    for (int index : _nonMirroredIndices) {
        if (index < count) {
            _nonMirroredPoses.push_back(poses[index]);
        }
    }
    convertRelativePosesToAbsolute(poses);
    mirrorAbsolutePoses(poses);
    convertAbsolutePosesToRelative(poses);
    size_t saved = 0;
    for (int index : _nonMirroredIndices) {
        if (index < count) {
            poses[index] = _nonMirroredPoses[saved++];
        }
    }
}
