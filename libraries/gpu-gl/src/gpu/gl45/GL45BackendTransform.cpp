// Transform buffers of the 4.5 backend, edited by name: objects in storage buffer 7, cameras in a
// uniform buffer, named-call draw information from vertex binding 15.

#include "GL45Backend.h"

#include "gl/Config.h"

namespace gpu {
namespace gl45 {

namespace {

constexpr GLuint DRAW_CALL_INFO = Stream::DRAW_CALL_INFO;
constexpr GLuint OBJECT_BINDING = 7;

} // namespace

void GL45Backend::initTransform() {
    GLuint buffers[3] = {0, 0, 0};
    glCreateBuffers(3, buffers);
    _transform.objectBuffer = buffers[0];
    _transform.cameraBuffer = buffers[1];
    _transform.drawCallInfoBuffer = buffers[2];
    initCameraStride();
}

void GL45Backend::transferTransformState(const Batch& batch) {
    if (!_transform.cameras.empty()) {
        const auto& bytes = packCameras();
        glNamedBufferData(_transform.cameraBuffer, GLsizeiptr(bytes.size()), bytes.data(), GL_STREAM_DRAW);
    }
    const auto& objects = batch.getObjects();
    if (!objects.empty()) {
        glNamedBufferData(_transform.objectBuffer, GLsizeiptr(objects.size() * sizeof(TransformObject)), objects.data(),
                          GL_STREAM_DRAW);
    }
    if (!batch.getNamedData().empty()) {
        const auto& bytes = packNamedCallInfos(batch);
        glNamedBufferData(_transform.drawCallInfoBuffer, GLsizeiptr(bytes.size()), bytes.data(), GL_STREAM_DRAW);
    }
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, OBJECT_BINDING, _transform.objectBuffer);
    _transform.boundCameraOffset = -1;
}

void GL45Backend::updateTransform(const Batch& batch) {
    _transform.update(_commandIndex);
    const std::string& named = _transform.currentNamedCall;
    if (!named.empty()) {
        if (!_transform.drawCallInfoEnabled) {
            glEnableVertexAttribArray(DRAW_CALL_INFO);
            glVertexAttribIFormat(DRAW_CALL_INFO, 2, GL_UNSIGNED_SHORT, 0);
            glVertexAttribBinding(DRAW_CALL_INFO, DRAW_CALL_INFO);
            glVertexBindingDivisor(DRAW_CALL_INFO, isStereo() ? 2 : 1);
            _transform.drawCallInfoEnabled = true;
        }
        glBindVertexBuffer(DRAW_CALL_INFO, _transform.drawCallInfoBuffer,
                           GLintptr(_transform.drawCallInfoOffsets[named]), 4);
        return;
    }
    setDrawCallInfoConstant(batch);
}

void GL45Backend::do_copySavedViewProjectionTransformToBuffer(const Batch& batch, size_t paramOffset) {
    SavedCameraCopy copy;
    if (prepareSavedCameraCopy(batch, paramOffset, copy)) {
        glCopyNamedBufferSubData(_transform.cameraBuffer, copy.destination, GLintptr(copy.source),
                                 GLintptr(copy.offset), GLsizeiptr(copy.count));
    }
}

} // namespace gl45
} // namespace gpu
