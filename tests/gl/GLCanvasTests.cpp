#include "gl/Config.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QThread>
#include <QtGui/QOpenGLContext>
#include <QtGui/QPaintEvent>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

#include "LogCapture.h"
#include "TestHome.h"
#include "gl/Context.h"
#include "gl/GLHelpers.h"
#include "gl/GLWidget.h"
#include "gl/OffscreenGLCanvas.h"

namespace {

// Runs a callable on a thread of its own and waits for it.
template <typename F>
void onThread(QThread& thread, F function) {
    QObject receiver;
    receiver.moveToThread(&thread);
    QMetaObject::invokeMethod(&receiver, function, Qt::BlockingQueuedConnection);
}

// Accepts the events of the types it is told to, before any widget sees them.
class Swallower : public QObject {
public:
    QSet<QEvent::Type> swallow;
    QList<QEvent::Type> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != qApp) {
            return false;
        }
        seen << event->type();
        return swallow.contains(event->type());
    }
};

class RecordingWidget : public GLWidget {
public:
    QList<QEvent::Type> handled;
    bool callEvent(QEvent* event) { return GLWidget::event(event); }
    QVariant query(Qt::InputMethodQuery q) const { return inputMethodQuery(q); }

protected:
    void mousePressEvent(QMouseEvent*) override { handled << QEvent::MouseButtonPress; }
    void paintEvent(QPaintEvent*) override { handled << QEvent::Paint; }
};

} // namespace

class GLCanvasTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void canvasRendersOffscreen();
    void threadContexts();
    void canvasMovesToAnotherThread();
    void informationLinesOnce();
    void widgetForwardsInputFirst();
    void widgetContext();
};

void GLCanvasTests::initTestCase() {
    if (gl::getAvailableVersion() < gl::getRequiredVersion()) {
        QSKIP("No OpenGL 4.1 context can be made here");
    }
    OffscreenGLCanvas::setFatalHandler([](const char* message) { QFAIL(message); });
}

void GLCanvasTests::canvasRendersOffscreen() {
    OffscreenGLCanvas canvas;
    QVERIFY(canvas.create());
    QVERIFY(canvas.makeCurrent());
    QCOMPARE(QOpenGLContext::currentContext(), canvas.getContext());
    QVERIFY(canvas.getContext()->format().version() >= qMakePair(4, 5));
    canvas.doneCurrent();
    QVERIFY(!QOpenGLContext::currentContext());
}

void GLCanvasTests::threadContexts() {
    QVERIFY(!OffscreenGLCanvas::restoreThreadContext()); // never set on this thread
    auto canvas = std::make_unique<OffscreenGLCanvas>();
    QVERIFY(canvas->create());
    canvas->setThreadContext();
    QVERIFY(OffscreenGLCanvas::restoreThreadContext());
    QCOMPARE(QOpenGLContext::currentContext(), canvas->getContext());
    canvas->doneCurrent();

    // Another thread's entry is its own.
    QThread thread;
    thread.start();
    bool restoredThere = true;
    onThread(thread, [&] { restoredThere = OffscreenGLCanvas::restoreThreadContext(); });
    QVERIFY(!restoredThere);

    // A destroyed canvas leaves nothing to restore.
    canvas.reset();
    QVERIFY(!OffscreenGLCanvas::restoreThreadContext());
    thread.quit();
    thread.wait();
}

void GLCanvasTests::canvasMovesToAnotherThread() {
    OffscreenGLCanvas mine;
    QVERIFY(mine.create());
    mine.setThreadContext();
    auto* travelling = new OffscreenGLCanvas();
    QVERIFY(travelling->create(mine.getContext()));
    QCOMPARE(travelling->getContext()->shareContext(), mine.getContext());
    // Moving a canvas that is not this thread's context leaves this thread's entry as it was.
    QThread thread;
    thread.start();
    travelling->moveToThreadWithContext(&thread);
    QCOMPARE(travelling->thread(), &thread);
    QCOMPARE(travelling->getContext()->thread(), &thread);
    QVERIFY(OffscreenGLCanvas::restoreThreadContext());
    QCOMPARE(QOpenGLContext::currentContext(), mine.getContext());
    mine.doneCurrent();

    // There it becomes that thread's context, restored and drawn with; then it comes back home.
    bool restored = false;
    uint8_t pixel[4] = {};
    QThread* home = QThread::currentThread();
    onThread(thread, [&] {
        travelling->setThreadContext();
        restored = OffscreenGLCanvas::restoreThreadContext();
        GLuint framebuffer = 0, colour = 0;
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &colour);
        travelling->doneCurrent();
        travelling->moveToThreadWithContext(home);
    });
    QVERIFY(restored);
    QCOMPARE(pixel[1], uint8_t(255));
    QCOMPARE(travelling->thread(), QThread::currentThread());
    delete travelling;
    thread.quit();
    thread.wait();
    mine.clearThreadContext();
    QVERIFY(!OffscreenGLCanvas::restoreThreadContext());
}

void GLCanvasTests::informationLinesOnce() {
    QLoggingCategory::setFilterRules("zorb.gl.debug=true");
    zorb::test::LogCapture log;
    OffscreenGLCanvas canvas;
    QVERIFY(canvas.create());
    QVERIFY(canvas.makeCurrent());
    canvas.doneCurrent();
    QVERIFY(canvas.makeCurrent());
    canvas.setThreadContext();
    QVERIFY(OffscreenGLCanvas::restoreThreadContext());
    canvas.doneCurrent();
    canvas.clearThreadContext();
    QLoggingCategory::setFilterRules(QString());
    const QStringList lines = log.texts("zorb.gl");
    QCOMPARE(lines.filter(QRegularExpression("^GL Version: 4\\.5")).size(), 1);
    QCOMPARE(lines.filter(QRegularExpression("^GL Shader Language Version: ")).size(), 1);
    QCOMPARE(lines.filter(QRegularExpression("^GL Vendor: ")).size(), 1);
    QCOMPARE(lines.filter(QRegularExpression("^GL Renderer: ")).size(), 1);
}

void GLCanvasTests::widgetForwardsInputFirst() {
    Swallower application;
    application.swallow = {QEvent::MouseButtonPress};
    // The widget sends to the application object; stand in for it by filtering what reaches it.
    qApp->installEventFilter(&application);
    RecordingWidget widget;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QVERIFY(widget.callEvent(&press));
    QVERIFY(!widget.handled.contains(QEvent::MouseButtonPress));
    QVERIFY(application.seen.contains(QEvent::MouseButtonPress));
    application.swallow.clear();
    widget.callEvent(&press);
    QVERIFY(widget.handled.contains(QEvent::MouseButtonPress));
    // Paint events aren't forwarded: they always reach the widget.
    application.swallow = {QEvent::Paint};
    application.seen.clear();
    QPaintEvent paint(QRect(0, 0, 1, 1));
    widget.callEvent(&paint);
    QVERIFY(widget.handled.contains(QEvent::Paint));
    QVERIFY(!application.seen.contains(QEvent::Paint));
    qApp->removeEventFilter(&application);

    QCOMPARE(widget.query(Qt::ImCursorRectangle).toRect(), QRect(50, 50, 10, 10));
    QCOMPARE(widget.paintEngine()->type(), QPaintEngine::OpenGL2);
    QVERIFY(widget.testAttribute(Qt::WA_NativeWindow) && widget.testAttribute(Qt::WA_PaintOnScreen));
}

void GLCanvasTests::widgetContext() {
    GLWidget widget;
    widget.resize(32, 32);
    widget.winId();
    widget.windowHandle()->setSurfaceType(QSurface::OpenGLSurface);
    widget.windowHandle()->setFormat(gl::getDefaultOpenGLSurfaceFormat());
    widget.createContext();
    QVERIFY(widget.qglContext());
    QVERIFY(widget.makeCurrent());
    uint8_t pixel[4] = {1, 1, 1, 1};
    glReadBuffer(GL_FRONT);
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    QCOMPARE(pixel[0], uint8_t(0)); // opaque black after creation
    QCOMPARE(pixel[3], uint8_t(255));
    widget.swapBuffers();
    widget.context()->doneCurrent();
    delete widget.context(); // the widget leaves its context to its users
}

ZORB_TEST_MAIN_WITH(QApplication, GLCanvasTests)
#include "GLCanvasTests.moc"
