// The transform stage: camera commands become camera elements in the transfer pass, one per draw
// whose camera changed, and the render pass binds each draw's element. The versions make the GL
// buffers and upload them.

#include "GLBackend.h"

#include <algorithm>
#include <cstring>

#include <glm/gtc/quaternion.hpp>

#include "GLMHelpers.h"
#include "gl/Config.h"
#include "gpu/Buffer.h"

#include "GLLogging.h"

namespace gpu {
namespace gl {

namespace {

constexpr GLuint CAMERA_BINDING = 15;
constexpr GLuint DRAW_CALL_INFO_ATTRIBUTE = Stream::DRAW_CALL_INFO;

uint32_t savedSlot(uint32_t slot) {
    return std::min<uint32_t>(slot, Batch::MAX_TRANSFORM_SAVE_SLOT_COUNT - 1);
}

bool isIdentity(const glm::mat4& matrix) {
    return matrix == glm::mat4(1.0f);
}

} // namespace

void GLBackend::initTransform() {}

void GLBackend::initCameraStride() {
    const uint64_t alignment = std::max<uint32_t>(uniformBufferOffsetAlignment(), 1);
    while (_transform.cameraStride < TransformStageState::CAMERA_ELEMENT_SIZE) {
        _transform.cameraStride += alignment;
    }
}

void GLBackend::killTransform() {
    const GLuint buffers[3] = {_transform.objectBuffer, _transform.cameraBuffer, _transform.drawCallInfoBuffer};
    glDeleteBuffers(3, buffers);
    if (_transform.objectBufferTexture) {
        glDeleteTextures(1, &_transform.objectBufferTexture);
    }
    _transform.objectBuffer = _transform.cameraBuffer = _transform.drawCallInfoBuffer = 0;
    _transform.objectBufferTexture = 0;
}

void GLBackend::syncTransformStateCache() {
    _transform.invalidView = _transform.invalidProjection = _transform.invalidViewport = true;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    _transform.viewport = glm::ivec4(viewport[0], viewport[1], viewport[2], viewport[3]);
    GLfloat depthRange[2] = {0.0f, 1.0f};
    glGetFloatv(GL_DEPTH_RANGE, depthRange);
    _transform.depthRange = glm::vec2(depthRange[0], depthRange[1]);
    _transform.current.view.setIdentity();
    resetTransformStage();
}

void GLBackend::resetTransformStage() {
    if (hasVertexArray()) {
        glDisableVertexAttribArray(DRAW_CALL_INFO_ATTRIBUTE);
    }
    _transform.drawCallInfoEnabled = false;
}

void GLBackend::recordDrawTransform(const Batch& batch) {
    if (batch.getCommands()[_commandIndex] == Batch::COMMAND_copySavedViewProjectionTransformToBuffer) {
        // The copy reads the saved slot's element, recorded when it was saved.
        return;
    }
    recordCamera();
}

void GLBackend::recordCamera() {
    if (!_transform.cameraStride) {
        // A backend made without its transform buffers still lays its cameras out apart.
        initCameraStride();
    }
    _transform.preUpdate(_commandIndex, _stereo, _prevStereo);
}

void GLBackend::TransformStageState::preUpdate(uint64_t commandIndex, const StereoState& stereo,
                                               const StereoState& previousStereo) {
    if (invalidViewport) {
        camera._viewport = glm::vec4(viewport);
    }
    if (invalidProjection) {
        camera._projection = current.projection;
    }
    if (invalidView) {
        if (current.camera && viewCorrectionEnabled && !isIdentity(correction)) {
            // The view followed by the inverse correction, step by step.
            const Transform inverse(correctionInverse);
            Transform corrected = current.view;
            if (inverse.getTranslation() != glm::vec3(0.0f)) {
                corrected.postTranslate(inverse.getTranslation());
            }
            if (inverse.getRotation() != glm::quat()) {
                corrected.postRotate(inverse.getRotation());
            }
            const glm::vec3 scale = inverse.getScale();
            if (scale.x != 0.0f && scale.y != 0.0f && scale.z != 0.0f) {
                corrected.postScale(scale);
            }
            current.correctedView = corrected;
        } else {
            current.correctedView = current.view;
        }
        if (skybox) {
            current.correctedView.setTranslation(glm::vec3(0.0f));
        }
        glm::mat4 viewMatrix;
        current.correctedView.getMatrix(viewMatrix);
        camera._view = glm::inverse(viewMatrix);
    }
    if (!invalidView && !invalidProjection && !invalidViewport) {
        return;
    }
    const int64_t offset = int64_t(cameraStride * cameras.size());
    drawRecords.push_back({commandIndex, offset});
    glm::vec2 jitter(0.0f);
    if (jitterEnabled) {
        jitter = glm::vec2(jitterScale * jitterOffset.x / float(viewport.z),
                           jitterScale * jitterOffset.y / float(viewport.w));
    }
    CameraElement element;
    if (!stereo.isStereo()) {
        element[0] = camera.getMonoCamera(skybox, current.correctedView, current.previousCorrectedView,
                                          current.previousProjection, jitter);
        element[1] = TransformCamera();
    } else {
        for (int eye = 0; eye < 2; ++eye) {
            element[eye] = camera.getEyeCamera(eye, stereo, previousStereo, current.correctedView,
                                               current.previousCorrectedView, jitter);
        }
    }
    cameras.push_back(element);
    if (currentSavedSlot >= 0) {
        savedCameras[size_t(currentSavedSlot)].cameraBufferOffset = offset;
    }
    invalidView = invalidProjection = invalidViewport = false;
}

void GLBackend::TransformStageState::update(uint64_t commandIndex) {
    int64_t offset = -1;
    bool passed = false;
    while (drawCursor < drawRecords.size() && drawRecords[drawCursor].commandIndex <= commandIndex) {
        offset = drawRecords[drawCursor].cameraOffset;
        passed = true;
        ++drawCursor;
    }
    if (passed && offset != -1 && offset != boundCameraOffset) {
        glBindBufferRange(GL_UNIFORM_BUFFER, CAMERA_BINDING, cameraBuffer, GLintptr(offset),
                          GLsizeiptr(CAMERA_ELEMENT_SIZE));
        boundCameraOffset = offset;
    }
}

void GLBackend::updateTransform(const Batch&) {
    _transform.update(_commandIndex);
}

void GLBackend::transferTransformState(const Batch&) {
    _transform.boundCameraOffset = -1;
}

void GLBackend::setDrawCallInfoConstant(const Batch& batch) {
    if (_transform.drawCallInfoEnabled) {
        glDisableVertexAttribArray(DRAW_CALL_INFO_ATTRIBUTE);
        _transform.drawCallInfoEnabled = false;
    }
    const auto& infos = batch.getDrawCallInfos();
    Batch::DrawCallInfo info;
    if (_currentDraw >= 0 && size_t(_currentDraw) < infos.size()) {
        info = infos[size_t(_currentDraw)];
    }
    glVertexAttribI2i(DRAW_CALL_INFO_ATTRIBUTE, info.index, info.unused);
}

const std::vector<uint8_t>& GLBackend::packCameras() {
    _transformScratch.assign(size_t(_transform.cameraStride * _transform.cameras.size()), 0);
    for (size_t i = 0; i < _transform.cameras.size(); ++i) {
        std::memcpy(_transformScratch.data() + i * _transform.cameraStride, _transform.cameras[i].data(),
                    TransformStageState::CAMERA_ELEMENT_SIZE);
    }
    return _transformScratch;
}

const std::vector<uint8_t>& GLBackend::packNamedCallInfos(const Batch& batch) {
    _transformScratch.clear();
    for (const auto& named : batch.getNamedData()) {
        _transform.drawCallInfoOffsets[named.first] = _transformScratch.size();
        const auto& infos = named.second.drawCallInfos;
        const auto* bytes = reinterpret_cast<const uint8_t*>(infos.data());
        _transformScratch.insert(_transformScratch.end(), bytes, bytes + infos.size() * sizeof(Batch::DrawCallInfo));
    }
    return _transformScratch;
}

bool GLBackend::prepareSavedCameraCopy(const Batch& batch, size_t paramOffset, SavedCameraCopy& copy) {
    const auto& p = batch.getParams();
    const BufferPointer& buffer = batch._buffers.get(size_t(p[paramOffset + 1]._size()));
    const Offset offset = p[paramOffset + 2]._size();
    Offset count = _transform.cameraStride;
    const Offset size = buffer ? buffer->getSize() : 0;
    if (offset + count > size) {
        qCWarning(gpugllogging) << "Copying saved TransformCamera data out of bounds of uniform buffer";
        count = size > offset ? size - offset : 0;
    }
    const uint32_t slot = std::min<uint32_t>(p[paramOffset]._uint(), Batch::MAX_TRANSFORM_SAVE_SLOT_COUNT - 1);
    const int64_t savedOffset = _transform.savedCameras[slot].cameraBufferOffset;
    if (savedOffset == -1) {
        qCWarning(gpugllogging) << "Saved TransformCamera data has an invalid transform offset. Copy aborted.";
        return false;
    }
    const GLuint name = buffer ? getBufferID(*buffer) : 0;
    if (!name || !count) {
        return false;
    }
    copy.destination = name;
    copy.source = Offset(savedOffset);
    copy.offset = offset;
    copy.count = count;
    return true;
}

// Camera commands

void GLBackend::do_setModelTransform(const Batch&, size_t) {}

// Needs the versions' camera buffer.
void GLBackend::do_copySavedViewProjectionTransformToBuffer(const Batch&, size_t) {}

void GLBackend::do_setViewTransform(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    auto& current = _transform.current;
    current.view = batch._transforms.get(size_t(p[paramOffset]._size()));
    current.previousCorrectedView = current.view;
    current.previousProjection = current.projection;
    current.camera = p[paramOffset + 1]._uint() != 0;
    _transform.invalidView = true;
    _transform.currentSavedSlot = -1;
}

void GLBackend::do_setProjectionTransform(const Batch& batch, size_t paramOffset) {
    std::memcpy(static_cast<void*>(&_transform.current.projection),
                batch.getData().data() + batch.getParams()[paramOffset]._size(), sizeof(glm::mat4));
    _transform.invalidProjection = true;
    _transform.currentSavedSlot = -1;
}

void GLBackend::do_setProjectionJitterEnabled(const Batch& batch, size_t paramOffset) {
    _transform.jitterEnabled = (batch.getParams()[paramOffset]._uint() & 1) != 0;
    _transform.invalidProjection = true;
    _transform.currentSavedSlot = -1;
}

void GLBackend::do_setProjectionJitterSequence(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const size_t count = size_t(p[paramOffset]._size());
    const auto* offsets = reinterpret_cast<const glm::vec2*>(batch.getData().data() + p[paramOffset + 1]._size());
    _transform.jitterSequence.assign(offsets, offsets + count);
    _transform.jitterOffset = count ? _transform.jitterSequence[_transform.jitterFrame % count] : glm::vec2(0.0f);
}

void GLBackend::do_setProjectionJitterScale(const Batch& batch, size_t paramOffset) {
    _transform.jitterScale = 2.0f * batch.getParams()[paramOffset]._float();
}

void GLBackend::do_setViewportTransform(const Batch& batch, size_t paramOffset) {
    int32_t rect[4];
    std::memcpy(rect, batch.getData().data() + batch.getParams()[paramOffset]._size(), sizeof(rect));
    _transform.viewport = glm::ivec4(rect[0], rect[1], rect[2], rect[3]);
    glViewport(rect[0], rect[1], rect[2], rect[3]);
    // The GL viewport spans both eyes; the cameras get the half of the eye being drawn.
    if (isStereo()) {
        _transform.viewport.z /= 2;
        if (_stereo._pass) {
            _transform.viewport.x += _transform.viewport.z;
        }
    }
    _transform.invalidViewport = true;
}

void GLBackend::do_setDepthRangeTransform(const Batch& batch, size_t paramOffset) {
    const auto& p = batch.getParams();
    const glm::vec2 range(p[paramOffset + 1]._float(), p[paramOffset]._float());
    if (range != _transform.depthRange) {
        _transform.depthRange = range;
        glDepthRangef(range.x, range.y);
    }
}

void GLBackend::do_saveViewProjectionTransform(const Batch& batch, size_t paramOffset) {
    const uint32_t slot = savedSlot(batch.getParams()[paramOffset]._uint());
    auto& saved = _transform.savedCameras[slot];
    saved.cameraBufferOffset = -1;
    _transform.currentSavedSlot = int32_t(slot);
    _transform.current.previousCorrectedView = saved.previousCorrectedView;
    _transform.current.previousProjection = saved.previousProjection;
    recordCamera();
    saved.view = _transform.current.view;
    saved.correctedView = _transform.current.correctedView;
    saved.projection = _transform.current.projection;
    saved.camera = _transform.current.camera;
}

void GLBackend::do_setSavedViewProjectionTransform(const Batch& batch, size_t paramOffset) {
    const uint32_t slot = savedSlot(batch.getParams()[paramOffset]._uint());
    _transform.current = _transform.savedCameras[slot];
    _transform.currentSavedSlot = int32_t(slot);
    _transform.invalidView = true;
    _transform.invalidProjection = true;
}

void GLBackend::do_disableContextViewCorrection(const Batch&, size_t) {
    _transform.viewCorrectionEnabled = false;
}

void GLBackend::do_restoreContextViewCorrection(const Batch&, size_t) {
    _transform.viewCorrectionEnabled = true;
}

void GLBackend::do_setContextMirrorViewCorrection(const Batch& batch, size_t paramOffset) {
    _transform.mirrorViewCorrection = batch.getParams()[paramOffset]._uint() != 0;
    if (!isIdentity(_transform.correction)) {
        setCameraCorrection(
            _transform.mirrorViewCorrection ? _transform.mirroredCorrection : _transform.unmirroredCorrection, false);
    }
    _transform.invalidView = true;
}

void GLBackend::setCameraCorrection(const glm::mat4& correction, bool newFrame) {
    _transform.correction = correction;
    _transform.correctionInverse = glm::inverse(correction);
    for (auto& saved : _transform.savedCameras) {
        saved.previousCorrectedView = saved.correctedView;
        saved.previousProjection = saved.projection;
    }
    if (!newFrame) {
        return;
    }
    ++_transform.jitterFrame;
    _transform.unmirroredCorrection = correction;
    // The mirror image of the correction across the view's vertical plane.
    glm::quat rotation = glm::quat_cast(glm::mat3(correction));
    rotation.y = -rotation.y;
    rotation.z = -rotation.z;
    glm::vec3 translation(correction[3]);
    translation.x = -translation.x;
    const glm::mat4 rotationMatrix = glm::mat4_cast(rotation);
    glm::mat4 mirrored = rotationMatrix;
    mirrored[3] = rotationMatrix * glm::vec4(translation, 1.0f);
    _transform.mirroredCorrection = mirrored;
    _transform.mirrorViewCorrection = false;
}

} // namespace gl
} // namespace gpu
