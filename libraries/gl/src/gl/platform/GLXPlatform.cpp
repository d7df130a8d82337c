#include "GLXPlatform.h"

#include <cstring>
#include <memory>

#include <GL/glx.h>
#include <X11/Xlib.h>

#ifndef GLX_RENDERER_VENDOR_ID_MESA
#define GLX_RENDERER_VENDOR_ID_MESA 0x8183
#endif
#ifndef GLX_SWAP_INTERVAL_EXT
#define GLX_SWAP_INTERVAL_EXT 0x20F1
#endif

namespace gl::platform {

namespace {

// Xlib's default error handler ends the process; a failed probe step must only fail the probe.
int probeErrors = 0;
int countError(Display*, XErrorEvent*) {
    ++probeErrors;
    return 0;
}

bool hasExtension(const char* list, const char* name) {
    if (!list) {
        return false;
    }
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
        const bool startsWord = at == list || at[-1] == ' ';
        const bool endsWord = at[length] == ' ' || at[length] == '\0';
        if (startsWord && endsWord) {
            return true;
        }
    }
    return false;
}

bool currentHasExtension(const char* name) {
    Display* display = glXGetCurrentDisplay();
    if (!display) {
        return false;
    }
    return hasExtension(glXQueryExtensionsString(display, DefaultScreen(display)), name);
}

} // namespace

bool withLegacyContext(const std::function<void()>& whileCurrent, std::string& glxExtensions) {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), &XCloseDisplay);
    if (!display) {
        return false;
    }
    Display* dpy = display.get();
    probeErrors = 0;
    auto previousHandler = XSetErrorHandler(&countError);
    struct RestoreHandler {
        int (*handler)(Display*, XErrorEvent*);
        ~RestoreHandler() { XSetErrorHandler(handler); }
    } restore{previousHandler};

    int attributes[] = {GLX_RGBA,
                        GLX_DOUBLEBUFFER,
                        GLX_RED_SIZE,
                        8,
                        GLX_GREEN_SIZE,
                        8,
                        GLX_BLUE_SIZE,
                        8,
                        GLX_ALPHA_SIZE,
                        1,
                        GLX_DEPTH_SIZE,
                        24,
                        GLX_STENCIL_SIZE,
                        8,
                        None};
    std::unique_ptr<XVisualInfo, int (*)(void*)> visual(glXChooseVisual(dpy, DefaultScreen(dpy), attributes), &XFree);
    if (!visual) {
        return false;
    }
    const Window root = RootWindow(dpy, visual->screen);
    XSetWindowAttributes windowAttributes{};
    windowAttributes.colormap = XCreateColormap(dpy, root, visual->visual, AllocNone);
    struct ColormapGuard {
        Display* dpy;
        Colormap colormap;
        ~ColormapGuard() { XFreeColormap(dpy, colormap); }
    } colormapGuard{dpy, windowAttributes.colormap};
    // Never mapped: the context only needs a drawable.
    const Window window = XCreateWindow(dpy, root, 0, 0, 10, 10, 0, visual->depth, InputOutput, visual->visual,
                                        CWColormap, &windowAttributes);
    if (!window) {
        return false;
    }
    XStoreName(dpy, window, "OpenGLVersionCheck");
    struct WindowGuard {
        Display* dpy;
        Window window;
        ~WindowGuard() { XDestroyWindow(dpy, window); }
    } windowGuard{dpy, window};

    GLXContext context = glXCreateContext(dpy, visual.get(), nullptr, True);
    XSync(dpy, False);
    if (!context || probeErrors) {
        if (context) {
            glXDestroyContext(dpy, context);
        }
        return false;
    }
    struct ContextGuard {
        Display* dpy;
        GLXContext context;
        ~ContextGuard() {
            glXMakeCurrent(dpy, None, nullptr);
            glXDestroyContext(dpy, context);
        }
    } contextGuard{dpy, context};
    if (!glXMakeCurrent(dpy, window, context)) {
        return false;
    }
    const char* extensions = glXQueryExtensionsString(dpy, visual->screen);
    glxExtensions = extensions ? extensions : "";
    whileCurrent();
    return true;
}

void* getProcAddress(const char* name) {
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

bool setSwapInterval(int interval) {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable || !currentHasExtension("GLX_EXT_swap_control")) {
        return false;
    }
    using SwapIntervalEXT = void (*)(Display*, GLXDrawable, int);
    auto swapInterval = reinterpret_cast<SwapIntervalEXT>(getProcAddress("glXSwapIntervalEXT"));
    if (!swapInterval) {
        return false;
    }
    swapInterval(display, drawable, interval);
    return true;
}

bool getSwapInterval(int& interval) {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable || !currentHasExtension("GLX_EXT_swap_control")) {
        return false;
    }
    unsigned int value = 0;
    glXQueryDrawable(display, drawable, GLX_SWAP_INTERVAL_EXT, &value);
    interval = int(value);
    return true;
}

bool queryCurrentRendererInteger(int attribute, unsigned int* value) {
    if (!value || !glXGetCurrentContext() || !currentHasExtension("GLX_MESA_query_renderer")) {
        return false;
    }
    using QueryRendererIntegerMESA = Bool (*)(int, unsigned int*);
    auto query = reinterpret_cast<QueryRendererIntegerMESA>(getProcAddress("glXQueryCurrentRendererIntegerMESA"));
    return query && query(attribute, value);
}

} // namespace gl::platform
