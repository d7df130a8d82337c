#include "Context.h"

// The loader's declarations come before any Qt header that would pull in the system's GL header.
#include "Config.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include <QtCore/QThread>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLDebugLogger>
#include <QtGui/QWindow>

#include "GLHelpers.h"
#include "GLLogging.h"

QT_BEGIN_NAMESPACE
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace gl {

namespace {

std::atomic<int64_t> swapchainTotal{0};

// Drivers repeat the same message every frame: each message id is written a few times, then once
// more to say it is being suppressed.
constexpr int MAX_REPEATS_PER_MESSAGE = 10;

bool shouldLogDebugMessage(GLuint id) {
    static std::mutex mutex;
    static std::unordered_map<GLuint, int> counts;
    std::lock_guard<std::mutex> lock(mutex);
    int& count = counts[id];
    ++count;
    if (count == MAX_REPEATS_PER_MESSAGE + 1) {
        qCWarning(glLogging) << "OpenGL debug message" << id << "repeats; further ones are not logged";
    }
    return count <= MAX_REPEATS_PER_MESSAGE;
}

} // namespace

Context::Context() = default;

Context::~Context() {
    releaseContext();
    _window = nullptr;
    swapchainTotal -= _swapchainMemoryUsage;
    _swapchainMemoryUsage = 0;
}

void Context::releaseContext() {
    doneCurrent();
    if (_context) {
        _context->deleteLater();
        _context = nullptr;
    }
    _usable = false;
}

int64_t Context::windowUsage() const {
    if (!_window) {
        return 0;
    }
    return int64_t(_window->width()) * int64_t(_window->height()) * int64_t(_swapchainPixelSize);
}

void Context::setWindow(QWindow* window) {
    releaseContext();
    swapchainTotal -= _swapchainMemoryUsage;
    _swapchainMemoryUsage = 0;
    _window = window;
    if (_window) {
        _swapchainMemoryUsage = windowUsage();
        swapchainTotal += _swapchainMemoryUsage;
    }
}

void Context::updateSwapchainMemoryUsage() {
    if (!_window) {
        swapchainTotal -= _swapchainMemoryUsage;
        _swapchainMemoryUsage = 0;
        return;
    }
    const int64_t usage = windowUsage();
    if (usage != _swapchainMemoryUsage) {
        swapchainTotal += usage - _swapchainMemoryUsage;
        _swapchainMemoryUsage = usage;
    }
}

int64_t Context::getSwapchainMemoryUsage() {
    return swapchainTotal.load();
}

uint32_t Context::evalGLFormatSwapchainPixelSize(const QSurfaceFormat& format) {
    const auto bits = [](int value) { return uint32_t(std::max(value, 0)); };
    return bits(format.redBufferSize()) + bits(format.greenBufferSize()) + bits(format.blueBufferSize()) +
           bits(format.alphaBufferSize()) + bits(format.depthBufferSize()) + bits(format.stencilBufferSize());
}

void Context::createQGLContext(QOpenGLContext* shareContext) {
    _context = new QOpenGLContext();
    const QSurfaceFormat requested = _window ? _window->requestedFormat() : getDefaultOpenGLSurfaceFormat();
    _context->setFormat(requested);
    if (shareContext) {
        _context->setShareContext(shareContext);
    }
    if (!_context->create()) {
        qCWarning(glLogging) << "Failed to create an OpenGL context for" << requested;
        _usable = false;
        return;
    }
    const QSurfaceFormat actual = _context->format();
    _swapchainPixelSize = evalGLFormatSwapchainPixelSize(actual);
    // Some drivers hand out an older context than asked for and still report success.
    if (actual.version() < requested.version()) {
        qCWarning(glLogging) << "OpenGL context version" << actual.majorVersion() << "." << actual.minorVersion()
                             << "is older than the" << requested.majorVersion() << "." << requested.minorVersion()
                             << "asked for; it will not be used";
        _usable = false;
        return;
    }
    _usable = true;
}

void Context::create(QOpenGLContext* shareContext) {
    if (!shareContext) {
        shareContext = qt_gl_global_share_context();
    }
    createQGLContext(shareContext);
    updateSwapchainMemoryUsage();
    if (makeCurrent()) {
        if (enableDebugLogger()) {
            setupDebugLogger(_context);
        }
        doneCurrent();
    } else {
        qCWarning(glLogging) << "Could not make context current";
    }
}

bool Context::makeCurrent() {
    updateSwapchainMemoryUsage();
    if (!_context || !_usable || !_window) {
        return false;
    }
    const bool result = _context->makeCurrent(_window);
    initModuleGl();
    return result;
}

void Context::doneCurrent() {
    if (_context) {
        _context->doneCurrent();
    }
}

void Context::swapBuffers() {
    if (_context && _usable && _window) {
        _context->swapBuffers(_window);
    }
}

void Context::clear() {
    if (!_context || !_usable || !_window || !glad_glClear) {
        return;
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    const qreal ratio = _window->devicePixelRatio();
    const GLsizei width = GLsizei(std::lround(_window->width() * ratio));
    const GLsizei height = GLsizei(std::lround(_window->height() * ratio));
    glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    swapBuffers();
}

void Context::moveToThread(QThread* thread) {
    if (_context) {
        _context->moveToThread(thread);
    }
}

bool Context::enableDebugLogger() {
    return debugContextEnabled();
}

void Context::setupDebugLogger(QOpenGLContext* context) {
    auto* logger = new QOpenGLDebugLogger(context);
    QObject::connect(logger, &QOpenGLDebugLogger::messageLogged, context, &Context::debugMessageHandler);
    if (logger->initialize()) {
        logger->enableMessages(QOpenGLDebugMessage::AnySource, QOpenGLDebugMessage::AnyType,
                               QOpenGLDebugMessage::AnySeverity);
        logger->startLogging(QOpenGLDebugLogger::SynchronousLogging);
    } else {
        qCWarning(glLogging) << "OpenGL context does not support debugging";
    }
}

void Context::debugMessageHandler(const QOpenGLDebugMessage& message) {
    if (message.type() == QOpenGLDebugMessage::PerformanceType || !shouldLogDebugMessage(message.id())) {
        return;
    }
    switch (message.severity()) {
    case QOpenGLDebugMessage::LowSeverity:
    case QOpenGLDebugMessage::NotificationSeverity:
        qCDebug(glLogging) << message;
        break;
    default:
        qCWarning(glLogging) << message;
        break;
    }
}

} // namespace gl
