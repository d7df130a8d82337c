#include "Backend.h"

#include "GLMHelpers.h"
#include "Transform.h"

namespace gpu {

void ContextStats::evalDelta(const ContextStats& begin, const ContextStats& end) {
    _ISNumFormatChanges = end._ISNumFormatChanges - begin._ISNumFormatChanges;
    _ISNumInputBufferChanges = end._ISNumInputBufferChanges - begin._ISNumInputBufferChanges;
    _RSNumResourceBufferBounded = end._RSNumResourceBufferBounded - begin._RSNumResourceBufferBounded;
    _RSNumTextureBounded = end._RSNumTextureBounded - begin._RSNumTextureBounded;
    _RSAmountTextureMemoryBounded = end._RSAmountTextureMemoryBounded - begin._RSAmountTextureMemoryBounded;
    _DSNumAPIDrawcalls = end._DSNumAPIDrawcalls - begin._DSNumAPIDrawcalls;
    _DSNumDrawcalls = end._DSNumDrawcalls - begin._DSNumDrawcalls;
    _DSNumTriangles = end._DSNumTriangles - begin._DSNumTriangles;
    _PSNumSetPipelines = end._PSNumSetPipelines - begin._PSNumSetPipelines;
}

namespace {

glm::mat4 untranslated(glm::mat4 matrix) {
    matrix[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    return matrix;
}

void addJitter(glm::mat4& projection, const glm::vec2& jitter) {
    projection[2][0] += jitter.x;
    projection[2][1] += jitter.y;
}

glm::vec2 inverseViewport(const glm::vec4& viewport) {
    return glm::vec2(1.0f / viewport.z, 1.0f / viewport.w);
}

} // namespace

void TransformCamera::recomputeDerived(const Transform& view, const Transform& previousView,
                                       const glm::mat4& previousProjection) {
    view.getMatrix(_viewInverse);
    _view = glm::inverse(_viewInverse);
    previousView.getMatrix(_previousViewInverse);
    _previousView = glm::inverse(_previousViewInverse);
    _projectionInverse = glm::inverse(_projection);
    _projectionViewUntranslated = untranslated(_projection * _view);
    _previousProjectionViewUntranslated = untranslated(previousProjection * _previousView);
    _stereoInfo = glm::vec4(0.0f);
}

TransformCamera TransformCamera::getMonoCamera(bool isSkybox, const Transform& view, Transform previousView,
                                               glm::mat4 previousProjection, const glm::vec2& jitter) const {
    TransformCamera result = *this;
    if (isSkybox) {
        previousView.setTranslation(glm::vec3(0.0f));
    }
    addJitter(result._projection, jitter);
    addJitter(previousProjection, jitter);
    result.recomputeDerived(view, previousView, previousProjection);
    const glm::vec2 inverse = inverseViewport(_viewport);
    result._stereoInfo = glm::vec4(0.0f, 0.0f, inverse.x, inverse.y);
    return result;
}

TransformCamera TransformCamera::getEyeCamera(int eye, const StereoState& stereo, const StereoState& previousStereo,
                                              Transform view, Transform previousView, const glm::vec2& jitter) const {
    TransformCamera result = *this;
    const int index = eye ? 1 : 0;
    const glm::mat4& eyeView = stereo._eyeViews[index];
    const glm::mat4& previousEyeView = previousStereo._eyeViews[index];
    view.postRotate(extractRotationFromScaledMatrix(eyeView));
    previousView.postRotate(extractRotationFromScaledMatrix(previousEyeView));
    if (!stereo._skybox) {
        view.postTranslate(extractTranslationFromMatrix(eyeView));
        previousView.postTranslate(extractTranslationFromMatrix(previousEyeView));
    }
    result._projection = stereo._eyeProjections[index];
    glm::mat4 previousProjection = previousStereo._eyeProjections[index];
    addJitter(result._projection, jitter);
    addJitter(previousProjection, jitter);
    result.recomputeDerived(view, previousView, previousProjection);
    const glm::vec2 inverse = inverseViewport(_viewport);
    result._stereoInfo = glm::vec4(1.0f, float(index), inverse.x, inverse.y);
    return result;
}

} // namespace gpu
