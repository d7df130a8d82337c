// The offscreen context and colour target the backend tests draw into, with the GL error checks
// every test runs before and after itself.
#pragma once

#include "gl/Config.h"
#include "gl/GLHelpers.h"
#include "gl/OffscreenGLCanvas.h"
#include "gpu/gl/GLBackend.h"
#include "gpu/gl41/GL41Backend.h"
#include "gpu/gl45/GL45Backend.h"

#include <functional>
#include <memory>

#include <QtTest/QtTest>

class GLTestTarget {
public:
    static bool available() { return ::gl::getAvailableVersion() >= ::gl::getRequiredVersion(); }

    ~GLTestTarget() {
        if (_canvas) {
            glDeleteFramebuffers(1, &_fbo);
            glDeleteTextures(1, &_color);
            glDeleteRenderbuffers(1, &_depthStencil);
        }
        delete _canvas;
    }

    // Makes the context current, initialises the backends and binds a size × size RGBA8 target,
    // with a 24/8 depth-stencil buffer when asked (stencil values read back clamped to its bits).
    // Call from initTestCase once available() holds; false (with the test failed) when it can't.
    bool open(int size, bool depthStencil = false) {
        OffscreenGLCanvas::setFatalHandler([](const char* message) { QFAIL(message); });
        _canvas = new OffscreenGLCanvas();
        if (!_canvas->create() || !_canvas->makeCurrent()) {
            QTest::qFail("no current offscreen GL context", __FILE__, __LINE__);
            return false;
        }
        gpu::gl::GLBackend::init();
        glGenTextures(1, &_color);
        glBindTexture(GL_TEXTURE_2D, _color);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, size, size);
        glGenFramebuffers(1, &_fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _color, 0);
        if (depthStencil) {
            glGenRenderbuffers(1, &_depthStencil);
            glBindRenderbuffer(GL_RENDERBUFFER, _depthStencil);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size, size);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthStencil);
        }
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            QTest::qFail("the test framebuffer is incomplete", __FILE__, __LINE__);
            return false;
        }
        glViewport(0, 0, size, size);
        return true;
    }

    void bind() const { glBindFramebuffer(GL_FRAMEBUFFER, _fbo); }
    GLuint framebuffer() const { return _fbo; }
    GLuint colorTexture() const { return _color; }

    static void clearErrors() {
        while (glGetError() != GL_NO_ERROR) {
        }
    }

private:
    OffscreenGLCanvas* _canvas{nullptr};
    GLuint _fbo{0};
    GLuint _color{0};
    GLuint _depthStencil{0};
};

// A backend made the way createBackend makes one, for either version.
template <typename Base>
class MadeBackend : public Base {
public:
    MadeBackend() {
        this->initInput();
        this->initTransform();
        this->initTextureManagementStage();
    }
};

template <template <typename> class Made = MadeBackend>
std::shared_ptr<gpu::gl::GLBackend> makeTestBackend(bool gl45) {
    if (gl45) {
        return std::make_shared<Made<gpu::gl45::GL45Backend>>();
    }
    return std::make_shared<Made<gpu::gl41::GL41Backend>>();
}

// How often a message with the text is logged while running the function (others pass through).
inline int countMessages(const QString& text, const std::function<void()>& run) {
    static QString expected;
    static int count = 0;
    static QtMessageHandler previous = nullptr;
    expected = text;
    count = 0;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message == expected) {
            ++count;
        } else {
            previous(type, context, message);
        }
    });
    run();
    qInstallMessageHandler(previous);
    return count;
}
