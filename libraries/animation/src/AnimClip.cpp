// Leaf that plays a downloaded animation: retargets its frames once onto the bound skeleton,
// advances a frame counter by the time step and outputs the interpolated, optionally mirrored,
// pose of the current frame. Additive clips hold differences from one frame of a base animation.

#include "AnimClip.h"

#include <cmath>

#include <QtCore/QDebug>

#include "AnimUtil.h"
#include "AnimationLogging.h"
#include "AnimationSource.h"
#include "GLMHelpers.h"

namespace {
// Stays inside the frames whatever the frame number, NaN included.
int clampFrameIndex(float frame, int count) {
    if (!(frame >= 0.0f)) {
        return 0;
    }
    if (frame >= (float)(count - 1)) {
        return count - 1;
    }
    return (int)frame;
}
} // namespace

AnimClip::AnimClip(const QString& id, const QString& url, float startFrame, float endFrame, float timeScale,
                   bool loopFlag, bool mirrorFlag, AnimBlendType blendType, const QString& baseURL, float baseFrame)
    : AnimNode(AnimNode::Type::Clip, id), _url(url), _startFrame(startFrame), _endFrame(endFrame),
      _timeScale(timeScale), _loopFlag(loopFlag), _mirrorFlag(mirrorFlag), _frame(startFrame), _blendType(blendType),
      _baseURL(baseURL), _baseFrame(baseFrame) {
    loadURL(url);
    if (blendType != AnimBlendType::Normal) {
        _baseNetworkAnim = AnimationSource::request(QUrl(baseURL));
    }
}

void AnimClip::loadURL(const QString& url) {
    _networkAnim = AnimationSource::request(QUrl(url));
    _url = url;
}

void AnimClip::setCurrentFrameInternal(float frame) {
    // A time step of 0 raises no trigger; the scratch map is dropped.
    AnimVariantMap scratch;
    _frame = accumulateTime(_startFrame, _endFrame, _timeScale, _startFrame + frame, 0.0f, _loopFlag, _id, scratch);
}

const AnimPoseVec& AnimClip::evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                      AnimVariantMap& triggersOut) {
    _startFrame = animVars.lookup(_startFrameVar, _startFrame);
    _endFrame = animVars.lookup(_endFrameVar, _endFrame);
    _timeScale = animVars.lookup(_timeScaleVar, _timeScale);
    _loopFlag = animVars.lookup(_loopFlagVar, _loopFlag);
    _mirrorFlag = animVars.lookup(_mirrorFlagVar, _mirrorFlag);

    _frame = accumulateTime(_startFrame, _endFrame, _timeScale, _frame, dt, _loopFlag, _id, triggersOut);

    if (_skeleton) {
        buildFrames();
    }

    if (!_anim.empty()) {
        if (_mirrorFlag && _mirrorAnim.size() != _anim.size()) {
            buildMirrorFrames();
        }
        const int frameCount = (int)_anim.size();
        const float nextFrame = (_loopFlag && _frame >= _endFrame) ? _startFrame : _frame;
        const float prevFloor = std::floor(_frame);
        const int prevIndex = clampFrameIndex(prevFloor, frameCount);
        const int nextIndex = clampFrameIndex(std::ceil(nextFrame), frameCount);
        const float alpha = std::isfinite(_frame) ? _frame - prevFloor : 0.0f;
        const std::vector<AnimPoseVec>& frames = _mirrorFlag ? _mirrorAnim : _anim;
        const AnimPoseVec& prev = frames[prevIndex];
        const AnimPoseVec& next = frames[nextIndex];
        const size_t count = std::min(_poses.size(), std::min(prev.size(), next.size()));
        ::blend(count, prev.data(), next.data(), alpha, _poses.data());
    }

    processOutputJoints(triggersOut);
    return _poses;
}

void AnimClip::buildFrames() {
    const bool additive = _blendType != AnimBlendType::Normal;
    if (!_networkAnim || !_networkAnim->isLoaded()) {
        return;
    }
    if (additive && (!_baseNetworkAnim || !_baseNetworkAnim->isLoaded())) {
        return;
    }
    _anim = retarget(*_networkAnim->getModel());
    _networkAnim.reset();
    _mirrorAnim.clear();
    _poses.resize(_skeleton->getNumJoints());
    if (!additive) {
        return;
    }

    const std::vector<AnimPoseVec> baseFrames = retarget(*_baseNetworkAnim->getModel());
    if (baseFrames.empty()) {
        qCWarning(animation) << "AnimClip" << _id << "base animation" << _baseURL << "has no frames";
        _anim.clear();
        return;
    }
    const int baseIndex = clampFrameIndex(_baseFrame, (int)baseFrames.size());
    if (!(_baseFrame >= 0.0f && _baseFrame < (float)baseFrames.size())) {
        qCWarning(animation) << "AnimClip" << _id << "baseFrame" << _baseFrame << "is not a frame of" << _baseURL
                             << "; using frame" << baseIndex;
    }
    const AnimPoseVec& base = baseFrames[baseIndex];
    AnimPoseVec absBase = base;
    _skeleton->convertRelativePosesToAbsolute(absBase);
    for (AnimPoseVec& frame : _anim) {
        const size_t count = std::min(frame.size(), base.size());
        for (size_t j = 0; j < count; ++j) {
            frame[j] = base[j].inverse() * frame[j];
            if (_blendType == AnimBlendType::AddAbsolute) {
                const glm::quat& q = absBase[j].rot();
                frame[j].rot() = q * frame[j].rot() * glm::inverse(q);
            }
        }
    }
}

void AnimClip::buildMirrorFrames() {
    _mirrorAnim = _anim;
    for (AnimPoseVec& frame : _mirrorAnim) {
        _skeleton->mirrorRelativePoses(frame);
    }
}

std::vector<AnimPoseVec> AnimClip::retarget(const zbm::Model& model) const {
    const AnimSkeleton animSkeleton(model);
    const int jointCount = _skeleton->getNumJoints();
    const int animJointCount = animSkeleton.getNumJoints();

    std::vector<int> jointMap(jointCount);
    for (int j = 0; j < jointCount; ++j) {
        jointMap[j] = animSkeleton.nameToJointIndex(_skeleton->getJointName(j));
    }

    // Hips height ratio, so an animation made for a taller or shorter body keeps its feet down.
    float translationScale = 1.0f;
    const int avatarHips = _skeleton->nameToJointIndex(QStringLiteral("Hips"));
    const int animHips = animSkeleton.nameToJointIndex(QStringLiteral("Hips"));
    if (avatarHips >= 0 && animHips >= 0) {
        const float hA = _skeleton->getAbsoluteDefaultPose(avatarHips).trans().y;
        const float hM = animSkeleton.getAbsoluteDefaultPose(animHips).trans().y;
        const int avatarHipsParent = _skeleton->getParentIndex(avatarHips);
        const int animHipsParent = animSkeleton.getParentIndex(animHips);
        const float pA = avatarHipsParent >= 0 ? _skeleton->getAbsoluteDefaultPose(avatarHipsParent).scale().y : 1.0f;
        const float pM = animHipsParent >= 0 ? animSkeleton.getAbsoluteDefaultPose(animHipsParent).scale().y : 1.0f;
        const float uA = extractScaleFromMatrix(_skeleton->getGeometryOffset()).y;
        const float uM = extractScaleFromMatrix(model.offset).y;
        if (std::fabs(uM * hM) > 1.0e-4f && uM > 1.0e-4f && pM > 1.0e-4f && pA != 0.0f && uA != 0.0f) {
            translationScale = (1.0f / (uA / uM)) * ((uA * hA) / (uM * hM)) * (1.0f / (pA / pM));
        }
    }

    const zbm::AnimationFrame* firstFrame = model.animationFrames.isEmpty() ? nullptr : &model.animationFrames[0];
    std::vector<AnimPoseVec> frames;
    frames.reserve(model.animationFrames.size());
    std::vector<glm::quat> animRotations(animJointCount);
    std::vector<glm::quat> rotations(jointCount);
    for (const zbm::AnimationFrame& animFrame : model.animationFrames) {
        for (int k = 0; k < animJointCount; ++k) {
            const zbm::Joint& joint = model.joints[k];
            const glm::quat frameRotation = k < animFrame.rotations.size() ? animFrame.rotations[k] : joint.rotation;
            animRotations[k] = joint.preRotation * frameRotation * joint.postRotation;
        }
        animSkeleton.convertRelativeRotationsToAbsolute(animRotations);

        for (int j = 0; j < jointCount; ++j) {
            if (jointMap[j] >= 0) {
                rotations[j] = animRotations[jointMap[j]];
            } else {
                const int parent = _skeleton->getParentIndex(j);
                const glm::quat parentRotation = parent >= 0 ? rotations[parent] : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
                rotations[j] = parentRotation * _skeleton->getRelativeDefaultPose(j).rot();
            }
        }
        _skeleton->convertAbsoluteRotationsToRelative(rotations);

        AnimPoseVec poses(jointCount);
        for (int j = 0; j < jointCount; ++j) {
            const AnimPose& defaultPose = _skeleton->getRelativeDefaultPose(j);
            glm::vec3 translation = defaultPose.trans();
            const int k = jointMap[j];
            if (k >= 0 && k < animFrame.translations.size() && k < firstFrame->translations.size()) {
                translation += (animFrame.translations[k] - firstFrame->translations[k]) * translationScale;
            }
            poses[j] = AnimPose(defaultPose.scale(), rotations[j], translation);
        }
        frames.push_back(std::move(poses));
    }
    return frames;
}
