#pragma once

// An OpenGL context on an offscreen surface, for rendering without a window (QML surfaces, the
// share contexts), and the per-thread record of which canvas is a thread's own context.

#include <atomic>
#include <functional>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThreadStorage>

#include "DependencyManager.h"

class QOffscreenSurface;
class QOpenGLContext;
class QSurfaceFormat;
class QThread;

class OffscreenGLCanvas : public QObject {
public:
    // What a canvas does when it cannot go on (no context, no surface, no restore). The default ends
    // the process with the message; tests put their own in its place.
    using FatalHandler = std::function<void(const char* message)>;
    static void setFatalHandler(const FatalHandler& handler);

    OffscreenGLCanvas();
    ~OffscreenGLCanvas() override;

    void setFormat(const QSurfaceFormat& format);
    bool create(QOpenGLContext* shareContext = nullptr);
    bool makeCurrent();
    void doneCurrent();
    void moveToThreadWithContext(QThread* thread);

    void setThreadContext();
    void clearThreadContext();
    static bool restoreThreadContext();

    QOpenGLContext* getContext() const { return _context; }
    QOffscreenSurface* getSurface() const { return _offscreenSurface; }

private:
    void reportOnce();
    static void fatal(const char* message);

    std::atomic<bool> _reported{false};
    QOpenGLContext* _context{nullptr};
    QOffscreenSurface* _offscreenSurface{nullptr};
};

class ThreadContextStorage : public Dependency {
public:
    QThreadStorage<QPointer<OffscreenGLCanvas>> threadContext;
};
