#include "OffscreenGLCanvas.h"

#include "Config.h"

#include <mutex>

#include <QtCore/QThread>
#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>

#include "GLHelpers.h"
#include "GLLogging.h"

namespace {

std::mutex& fatalHandlerMutex() {
    static std::mutex mutex;
    return mutex;
}

OffscreenGLCanvas::FatalHandler& fatalHandler() {
    static OffscreenGLCanvas::FatalHandler handler;
    return handler;
}

// The storage is registered by whichever thread first sets a context; two at once must not each
// register their own.
QSharedPointer<ThreadContextStorage> threadContextStorage(bool create) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    if (DependencyManager::isSet<ThreadContextStorage>()) {
        return DependencyManager::get<ThreadContextStorage>();
    }
    return create ? DependencyManager::set<ThreadContextStorage>() : QSharedPointer<ThreadContextStorage>();
}

} // namespace

void OffscreenGLCanvas::setFatalHandler(const FatalHandler& handler) {
    std::lock_guard<std::mutex> lock(fatalHandlerMutex());
    fatalHandler() = handler;
}

void OffscreenGLCanvas::fatal(const char* message) {
    FatalHandler handler;
    {
        std::lock_guard<std::mutex> lock(fatalHandlerMutex());
        handler = fatalHandler();
    }
    if (handler) {
        handler(message);
    } else {
        qFatal("%s", message);
    }
}

OffscreenGLCanvas::OffscreenGLCanvas() : _context(new QOpenGLContext()), _offscreenSurface(new QOffscreenSurface()) {
    _context->setFormat(gl::getDefaultOpenGLSurfaceFormat());
}

OffscreenGLCanvas::~OffscreenGLCanvas() {
    clearThreadContext();
    // Current once more so the context's resources can be released.
    if (_context->isValid() && _offscreenSurface->isValid()) {
        _context->makeCurrent(_offscreenSurface);
    }
    delete _context;
    _context = nullptr;
    _offscreenSurface->destroy();
    delete _offscreenSurface;
    _offscreenSurface = nullptr;
}

void OffscreenGLCanvas::setFormat(const QSurfaceFormat& format) {
    _context->setFormat(format);
}

bool OffscreenGLCanvas::create(QOpenGLContext* shareContext) {
    if (shareContext) {
        shareContext->doneCurrent();
        _context->setShareContext(shareContext);
    }
    const QSurfaceFormat requested = _context->format();
    if (!_context->create()) {
        fatal("Failed to create OffscreenGLCanvas context");
        return false;
    }
    // Some drivers hand out an older context than asked for and report success: nothing may draw
    // with it.
    if (_context->format().version() < requested.version()) {
        qCWarning(glLogging) << "OffscreenGLCanvas got OpenGL" << _context->format().majorVersion() << "."
                             << _context->format().minorVersion() << "for" << requested.majorVersion() << "."
                             << requested.minorVersion();
        fatal("Failed to create OffscreenGLCanvas context");
        return false;
    }
    _offscreenSurface->setFormat(_context->format());
    _offscreenSurface->create();
    if (!_offscreenSurface->isValid()) {
        fatal("Offscreen surface is invalid");
        return false;
    }
    return true;
}

bool OffscreenGLCanvas::makeCurrent() {
    const bool result = _context->makeCurrent(_offscreenSurface);
    if (result) {
        gl::initModuleGl();
        reportOnce();
    }
    return result;
}

void OffscreenGLCanvas::doneCurrent() {
    _context->doneCurrent();
}

void OffscreenGLCanvas::reportOnce() {
    if (!_reported.exchange(true)) {
        gl::logContextInfo();
    }
}

void OffscreenGLCanvas::moveToThreadWithContext(QThread* thread) {
    clearThreadContext();
    moveToThread(thread);
    _context->moveToThread(thread);
}

void OffscreenGLCanvas::setThreadContext() {
    threadContextStorage(true)->threadContext.setLocalData(QPointer<OffscreenGLCanvas>(this));
}

void OffscreenGLCanvas::clearThreadContext() {
    const auto storage = threadContextStorage(false);
    if (!storage || !storage->threadContext.hasLocalData()) {
        return;
    }
    if (storage->threadContext.localData() == this) {
        storage->threadContext.setLocalData(QPointer<OffscreenGLCanvas>());
    }
}

bool OffscreenGLCanvas::restoreThreadContext() {
    const auto storage = threadContextStorage(false);
    if (!storage || !storage->threadContext.hasLocalData()) {
        return false;
    }
    OffscreenGLCanvas* canvas = storage->threadContext.localData();
    if (!canvas) {
        return false;
    }
    if (!canvas->_context->makeCurrent(canvas->_offscreenSurface)) {
        fatal("Unable to restore Offscreen rendering context");
        return false;
    }
    canvas->reportOnce();
    return true;
}
