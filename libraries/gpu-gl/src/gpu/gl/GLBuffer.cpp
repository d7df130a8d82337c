// Buffer mirrors: one GL buffer per render-side size, dirty runs uploaded before the batch draws.

#include "GLBuffer.h"

#include <QtCore/QDebug>

#include "gl/Config.h"
#include "gpu/Buffer.h"
#include "gpu/Context.h"

#include "GLBackend.h"

namespace gpu {
namespace gl {

GLBuffer::GLBuffer(const std::weak_ptr<GLBackend>& backend, const Buffer& buffer, uint32_t id)
    : GLObject(backend, buffer, id), _size(uint32_t(buffer.getRenderSysmem().getSize())),
      _stamp(buffer.getRenderSysmem().getStamp()) {
    Context::incrementBufferGPUCount();
    Context::updateBufferGPUMemSize(0, _size);
}

GLBuffer::~GLBuffer() {
    Context::decrementBufferGPUCount();
    Context::updateBufferGPUMemSize(_size, 0);
    if (_id) {
        if (auto backend = _backend.lock()) {
            backend->releaseBuffer(_id, _size);
        }
    }
}

uint32_t GLBuffer::getIdUnsynced(const Buffer& buffer) {
    const auto* object = dynamic_cast<const GLBuffer*>(buffer.getGPUObject());
    return object ? object->_id : 0;
}

GLBuffer* GLBuffer::sync(GLBackend& backend, const Buffer& buffer) {
    auto& mutableBuffer = const_cast<Buffer&>(buffer);
    if (buffer.getSize() != 0) {
        const Size taken = buffer.getUpdatesProduced();
        const Size applied = buffer.getUpdatesApplied();
        if (taken == 0) {
            qWarning() << "Unsynced buffer";
        } else if (taken < applied) {
            qWarning() << "Unsynced buffer " << taken << applied;
        }
    }
    auto* object = dynamic_cast<GLBuffer*>(buffer.getGPUObject());
    const auto& sysmem = buffer.getRenderSysmem();
    if (!object || object->_stamp != sysmem.getStamp()) {
        if (sysmem.getSize() == 0) {
            return object;
        }
        // The render side holds the whole contents: the new store starts from all of them.
        GLuint name = 0;
        glGenBuffers(1, &name);
        glBindBuffer(GL_COPY_WRITE_BUFFER, name);
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(sysmem.getSize()), sysmem.readData(), GL_DYNAMIC_DRAW);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
        object = backend.newBufferObject(buffer, name);
        buffer.setGPUObject(object);
        Size offset = 0, size = 0, page = 0;
        while (mutableBuffer.getNextTransferBlock(offset, size, page)) {
        }
        mutableBuffer.getRenderPages().getMarkedPages(Buffer::DIRTY, true);
        return object;
    }
    if (mutableBuffer.getRenderPages().hasFlags(Buffer::DIRTY)) {
        object->transfer();
    }
    return object;
}

GLBuffer* GLBackend::newBufferObject(const Buffer& buffer, uint32_t name) {
    return new GLBuffer(weak_from_this(), buffer, name);
}

void GLBuffer::transfer() {
    auto& buffer = const_cast<Buffer&>(_gpuObject);
    const auto& sysmem = buffer.getRenderSysmem();
    glBindBuffer(GL_COPY_WRITE_BUFFER, _id);
    Size offset = 0, size = 0, page = 0;
    while (buffer.getNextTransferBlock(offset, size, page)) {
        // The last page may run past the end of the copy.
        if (offset >= sysmem.getSize()) {
            continue;
        }
        size = std::min(size, sysmem.getSize() - offset);
        glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(size), sysmem.readData() + offset);
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    // Every run went out: the buffer is clean until its next update.
    buffer.getRenderPages().getMarkedPages(Buffer::DIRTY, true);
}

} // namespace gl
} // namespace gpu
