#pragma once

// The widget whose native window carries the main window's GL context. Input reaches the application
// object first; painting goes through a paint engine that draws nothing.

#include <QtGui/QPaintEngine>
#include <QtWidgets/QWidget>

namespace gl {
class Context;
}
class QOpenGLContext;

class GLPaintEngine : public QPaintEngine {
public:
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    Type type() const override { return QPaintEngine::OpenGL2; }
};

class GLWidget : public QWidget {
    Q_OBJECT

public:
    GLWidget();
    ~GLWidget() override;

    void createContext(QOpenGLContext* shareContext = nullptr);
    bool makeCurrent();
    void swapBuffers();
    QOpenGLContext* qglContext();
    gl::Context* context() const { return _context; }
    QPaintEngine* paintEngine() const override;

protected:
    bool event(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    gl::Context* _context{nullptr};
    GLPaintEngine* _paintEngine{nullptr};
};
