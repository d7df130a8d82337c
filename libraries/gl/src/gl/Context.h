#pragma once

// The OpenGL context of one native window: make-current, swap, clear, and its share of the
// process-wide swap-chain memory.

#include <cstdint>

#include <QtCore/QPointer>

class QOpenGLContext;
class QOpenGLDebugMessage;
class QSurfaceFormat;
class QThread;
class QWindow;

namespace gl {

class Context {
public:
    Context();
    virtual ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void setWindow(QWindow* window);
    // A context that could not be created, or that is older than the window asked for, is reported
    // and kept unusable: makeCurrent answers false and nothing draws to it.
    virtual void create(QOpenGLContext* shareContext = nullptr);
    bool isUsable() const { return _usable; }
    bool makeCurrent();
    void doneCurrent();
    void swapBuffers();
    void clear();
    void moveToThread(QThread* thread);
    void updateSwapchainMemoryUsage();

    QOpenGLContext* qglContext() const { return _context; }
    QWindow* getWindow() const { return _window; }
    int64_t getSwapchainUsage() const { return _swapchainMemoryUsage; }

    static int64_t getSwapchainMemoryUsage();
    static uint32_t evalGLFormatSwapchainPixelSize(const QSurfaceFormat& format);
    static bool enableDebugLogger();
    static void setupDebugLogger(QOpenGLContext* context);
    static void debugMessageHandler(const QOpenGLDebugMessage& message);

private:
    void createQGLContext(QOpenGLContext* shareContext);
    void releaseContext();
    int64_t windowUsage() const;

    QPointer<QWindow> _window;
    QOpenGLContext* _context{nullptr};
    int64_t _swapchainMemoryUsage{0};
    uint32_t _swapchainPixelSize{0};
    bool _usable{false};
};

} // namespace gl
