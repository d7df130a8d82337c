// A GPU context on one of the GL backends for the render jobs' pixel tests, with read-back of a
// framebuffer's first colour buffer and a PNG of it to look at.
#pragma once

#include <memory>

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtGui/QImage>

#include "GLTestTarget.h"
#include "gpu/Context.h"
#include "gpu/Framebuffer.h"

namespace zorb::test {

// The jobs' pipelines are process-wide and keep the programs the first backend built for them, in
// that backend's dialect: a test process draws with one version only, ZORB_GL_VERSION 41 or 45.
inline bool glVersion45() {
    return qgetenv("ZORB_GL_VERSION") != "41";
}
inline const char* glVersionName() {
    return glVersion45() ? "4.5" : "4.1";
}

struct GLPixelContext {
    std::shared_ptr<gpu::gl::GLBackend> backend;
    gpu::ContextPointer context;

    GLPixelContext() {
        gpu::Context::setBackendFactory([this] {
            backend = makeTestBackend(glVersion45());
            return backend;
        });
        context = std::make_shared<gpu::Context>();
        backend->syncCache();
    }
    ~GLPixelContext() {
        context->shutdown();
        gpu::Context::setBackendFactory(gpu::Context::BackendFactory());
    }

    // RGBA bytes, bottom row first as GL reads them.
    QByteArray read(const gpu::FramebufferPointer& framebuffer) const {
        QByteArray texels(int(framebuffer->getWidth()) * int(framebuffer->getHeight()) * 4, Qt::Uninitialized);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, backend->getFramebufferID(framebuffer));
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, framebuffer->getWidth(), framebuffer->getHeight(), GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return texels;
    }
};

// Written to the temporary folder, top row first, scaled up by zoom.
inline void savePng(const QByteArray& texels, int width, int height, QString name, int zoom = 1) {
    name = QString("%1-%2").arg(glVersionName(), name);
    const QImage image(reinterpret_cast<const uchar*>(texels.constData()), width, height, width * 4,
                       QImage::Format_RGBA8888);
    image.mirrored().scaled(width * zoom, height * zoom).save(QDir::temp().filePath(name.replace(' ', '-')));
}

} // namespace zorb::test
