#include "GLWidget.h"

#include "Config.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QOpenGLContext>
#include <QtGui/QWindow>

#include "Context.h"

GLWidget::GLWidget() : QWidget(nullptr, Qt::WindowFlags()) {
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAutoFillBackground(false);
    grabGesture(Qt::PinchGesture);
    setAcceptDrops(true);
    _paintEngine = new GLPaintEngine();
}

GLWidget::~GLWidget() {
    // The context stays with its users (the present thread).
    delete _paintEngine;
    _paintEngine = nullptr;
}

void GLWidget::createContext(QOpenGLContext* shareContext) {
    _context = new gl::Context();
    _context->setWindow(windowHandle());
    _context->create(shareContext);
    _context->makeCurrent();
    _context->clear();
    _context->doneCurrent();
}

bool GLWidget::makeCurrent() {
    if (!_context || !_context->qglContext()) {
        return false;
    }
    _context->qglContext()->makeCurrent(windowHandle());
    return _context->makeCurrent();
}

void GLWidget::swapBuffers() {
    if (_context) {
        _context->swapBuffers();
    }
}

QOpenGLContext* GLWidget::qglContext() {
    return _context ? _context->qglContext() : nullptr;
}

QPaintEngine* GLWidget::paintEngine() const {
    return _paintEngine;
}

bool GLWidget::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Resize:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Gesture:
    case QEvent::InputMethod:
    case QEvent::InputMethodQuery:
        if (QCoreApplication::sendEvent(QCoreApplication::instance(), event)) {
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool GLWidget::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    // X11 has no erase-background message; there is nothing to swallow here.
    return QWidget::nativeEvent(eventType, message, result);
}

QVariant GLWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImCursorRectangle) {
        return QRect(50, 50, 10, 10);
    }
    return QWidget::inputMethodQuery(query);
}
