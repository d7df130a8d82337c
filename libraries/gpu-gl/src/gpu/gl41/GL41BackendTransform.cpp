// Transform buffers of the 4.1 backend: objects through a texture buffer on unit 31, cameras in a
// uniform buffer, named-call draw information in an array buffer; edited through their targets.

#include "GL41Backend.h"

#include "gl/Config.h"

namespace gpu {
namespace gl41 {

namespace {

constexpr GLuint DRAW_CALL_INFO = Stream::DRAW_CALL_INFO;
constexpr GLenum OBJECT_UNIT = GL_TEXTURE31;

void upload(GLenum target, GLuint name, size_t bytes, const void* data) {
    glBindBuffer(target, name);
    glBufferData(target, GLsizeiptr(bytes), data, GL_DYNAMIC_DRAW);
    glBindBuffer(target, 0);
}

} // namespace

void GL41Backend::initTransform() {
    GLuint buffers[3] = {0, 0, 0};
    glGenBuffers(3, buffers);
    _transform.objectBuffer = buffers[0];
    _transform.cameraBuffer = buffers[1];
    _transform.drawCallInfoBuffer = buffers[2];
    glGenTextures(1, &_transform.objectBufferTexture);
    initCameraStride();
}

void GL41Backend::transferTransformState(const Batch& batch) {
    if (!_transform.cameras.empty()) {
        const auto& bytes = packCameras();
        upload(GL_UNIFORM_BUFFER, _transform.cameraBuffer, bytes.size(), bytes.data());
    }
    const auto& objects = batch.getObjects();
    if (!objects.empty()) {
        upload(GL_TEXTURE_BUFFER, _transform.objectBuffer, objects.size() * sizeof(TransformObject), objects.data());
    }
    if (!batch.getNamedData().empty()) {
        const auto& bytes = packNamedCallInfos(batch);
        upload(GL_ARRAY_BUFFER, _transform.drawCallInfoBuffer, bytes.size(), bytes.data());
    }
    glActiveTexture(OBJECT_UNIT);
    glBindTexture(GL_TEXTURE_BUFFER, _transform.objectBufferTexture);
    if (!objects.empty()) {
        glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, _transform.objectBuffer);
    }
    _transform.boundCameraOffset = -1;
}

void GL41Backend::updateTransform(const Batch& batch) {
    _transform.update(_commandIndex);
    const std::string& named = _transform.currentNamedCall;
    if (!named.empty()) {
        if (!_transform.drawCallInfoEnabled) {
            glEnableVertexAttribArray(DRAW_CALL_INFO);
            glVertexAttribDivisor(DRAW_CALL_INFO, isStereo() ? 2 : 1);
            _transform.drawCallInfoEnabled = true;
        }
        glBindBuffer(GL_ARRAY_BUFFER, _transform.drawCallInfoBuffer);
        const uint64_t offset = _transform.drawCallInfoOffsets[named];
        glVertexAttribIPointer(DRAW_CALL_INFO, 2, GL_UNSIGNED_SHORT, 0, reinterpret_cast<const void*>(offset));
        return;
    }
    setDrawCallInfoConstant(batch);
}

void GL41Backend::do_copySavedViewProjectionTransformToBuffer(const Batch& batch, size_t paramOffset) {
    SavedCameraCopy copy;
    if (!prepareSavedCameraCopy(batch, paramOffset, copy)) {
        return;
    }
    glBindBuffer(GL_COPY_READ_BUFFER, _transform.cameraBuffer);
    glBindBuffer(GL_COPY_WRITE_BUFFER, copy.destination);
    glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, GLintptr(copy.source), GLintptr(copy.offset),
                        GLsizeiptr(copy.count));
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

} // namespace gl41
} // namespace gpu
