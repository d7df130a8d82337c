#include "GLHelpers.h"

// The loader's declarations come before any Qt header that would pull in the system's GL header.
#include "Config.h"

#include <atomic>
#include <mutex>

#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtGui/QOpenGLContext>
#include <QtGui/QSurfaceFormat>

#include "GLLogging.h"
#include "platform/GLXPlatform.h"

namespace gl {

namespace {

bool environmentFlag(const char* name) {
    return qEnvironmentVariableIsSet(name);
}

bool disable45Flag() {
    static const bool flag = environmentFlag("ZORB_DISABLE_OPENGL_45");
    return flag;
}

std::atomic<bool> intelFlag{false};

bool hasWord(const QByteArray& list, const char* word) {
    for (const QByteArray& entry : list.split(' ')) {
        if (entry == word) {
            return true;
        }
    }
    return false;
}

uint16_t checkAvailableVersion() {
    VersionProbe probe;
    std::string glxExtensions;
    probe.contextMade = platform::withLegacyContext(
        [&] {
            initModuleGl();
            if (glad_glGetString) {
                probe.vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
                probe.version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
            }
        },
        glxExtensions);
    const QByteArray extensions = QByteArray::fromStdString(glxExtensions);
    probe.createContextFound =
        hasWord(extensions, "GLX_ARB_create_context") && hasWord(extensions, "GLX_ARB_create_context_profile");
    probe.disable45 = disable45Flag();
    const VersionDecision decision = decideAvailableVersion(probe);
    intelFlag = decision.intel;
    return decision.version;
}

std::atomic<bool> moduleLoaded{false};

} // namespace

uint32_t loaderVersion(const QByteArray& version) {
    QByteArray text = version;
    for (const char* prefix : {"OpenGL ES-CM ", "OpenGL ES-CL ", "OpenGL ES "}) {
        if (text.startsWith(prefix)) {
            text = text.mid(int(qstrlen(prefix)));
            break;
        }
    }
    int major = 0;
    int minor = 0;
    int at = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        major = major * 10 + (text[at++] - '0');
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            minor = minor * 10 + (text[at++] - '0');
        }
    }
    return (uint32_t(major) << 16) | uint32_t(minor);
}

VersionDecision decideAvailableVersion(const VersionProbe& probe) {
    VersionDecision decision;
    if (!probe.contextMade) {
        return decision;
    }
    decision.intel = probe.vendor.toLower().contains("intel");
    if (!probe.createContextFound) {
        return decision;
    }
    const uint32_t version = loaderVersion(probe.version);
    const uint32_t major = version >> 16;
    const uint32_t minor = version & 0xFFFF;
    const bool has45 = major > 4 || (major == 4 && minor >= 5);
    const bool has41 = major > 4 || (major == 4 && minor >= 1);
    if (has45) {
        decision.version = (decision.intel || probe.disable45) ? 0x0401 : 0x0405;
    } else if (has41) {
        decision.version = 0x0401;
    }
    return decision;
}

uint16_t getAvailableVersion() {
    static const uint16_t version = checkAvailableVersion();
    return version;
}

uint16_t getRequiredVersion() {
    return 0x0401;
}

bool disableGl45() {
    return intelFlag || disable45Flag();
}

bool debugContextEnabled() {
    static const bool flag = environmentFlag("ZORB_DEBUG_OPENGL");
    return flag;
}

const QSurfaceFormat& getDefaultOpenGLSurfaceFormat() {
    static const QSurfaceFormat format = [] {
        QSurfaceFormat result;
        result.setProfile(QSurfaceFormat::CoreProfile);
        if (debugContextEnabled()) {
            result.setOption(QSurfaceFormat::DebugContext);
        }
        result.setDepthBufferSize(16);
        result.setStencilBufferSize(8);
        result.setMajorVersion(4);
        result.setMinorVersion(disableGl45() ? 1 : 5);
        return result;
    }();
    return format;
}

void initModuleGl() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The entry points are loaded once, for whatever context is current; glad fills in only
        // those its version and extension strings name.
        gladLoadGL(reinterpret_cast<GLADloadfunc>(&getProcAddress));
        moduleLoaded = glad_glGetString != nullptr;
    });
}

bool isModuleGlLoaded() {
    return moduleLoaded.load();
}

void* getProcAddress(const char* name) {
    void* address = platform::getProcAddress(name);
    if (!address) {
        qCDebug(glLogging) << name;
    }
    return address;
}

void setSwapInterval(int interval) {
    if (!platform::setSwapInterval(interval)) {
        static std::once_flag once;
        std::call_once(once, [] { qCInfo(glLogging) << "Swap interval control is not available"; });
    }
}

uint32_t currentContextVersion() {
    const QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) {
        return 0;
    }
    const QSurfaceFormat format = context->format();
    return uint32_t(format.majorVersion()) * 256 + uint32_t(format.minorVersion());
}

int getSwapInterval() {
    int interval = 0;
    return platform::getSwapInterval(interval) ? interval : 0;
}

bool queryCurrentRendererIntegerMESA(int attribute, unsigned int* value) {
    if (value) {
        *value = 0;
    }
    return platform::queryCurrentRendererInteger(attribute, value);
}

uint32_t getVersionFromString(const QString& version) {
    static const QRegularExpression separators(QStringLiteral("[\\.\\s]"));
    const QStringList parts = version.split(separators);
    if (parts.size() < 2) {
        return 0;
    }
    const uint32_t major = parts[0].toUInt();
    const uint32_t minor = parts[1].toUInt();
    return (major << 16) | (minor & 0xFFFF);
}

bool checkGLError(const char* name) {
    if (!glad_glGetError) {
        return false;
    }
    const GLenum error = glGetError();
    const char* text = nullptr;
    switch (error) {
    case GL_NO_ERROR:
        return false;
    case GL_INVALID_ENUM:
        text = ": An unacceptable value is specified for an enumerated argument.The offending command is "
               "ignored and has no other side effect than to set the error flag.";
        break;
    case GL_INVALID_VALUE:
        text = ": A numeric argument is out of range.The offending command is ignored and has no other side "
               "effect than to set the error flag";
        break;
    case GL_INVALID_OPERATION:
        text = ": The specified operation is not allowed in the current state.The offending command is ignored "
               "and has no other side effect than to set the error flag..";
        break;
    case GL_STACK_OVERFLOW:
        text = ": An attempt has been made to perform an operation that would cause an internal stack to "
               "overflow.";
        break;
    case GL_STACK_UNDERFLOW:
        text = ": An attempt has been made to perform an operation that would cause an internal stack to "
               "underflow.";
        break;
    case GL_OUT_OF_MEMORY:
        text = ": There is not enough memory left to execute the command.The state of the GL is undefined, "
               "except for the state of the error flags, after this error is recorded.";
        break;
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        text = ": The framebuffer object is not complete.The offending command is ignored and has no other side "
               "effect than to set the error flag.";
        break;
    default:
        return true;
    }
    qCWarning(glLogging).noquote() << "GLBackend" << name << text;
    return true;
}

bool hasDebugGroups() {
    // Under libglvnd every name resolves to a stub; the loader only fills what the context names
    // (core 4.3 or GL_KHR_debug), so a set pointer means the context has it.
    static const bool found = glad_glPushDebugGroup != nullptr;
    return found;
}

void ContextInfo::init() {
    if (!isModuleGlLoaded() || !glad_glGetString) {
        return;
    }
    const auto text = [](GLenum name) { return QByteArray(reinterpret_cast<const char*>(glGetString(name))); };
    version = text(GL_VERSION);
    shadingLanguageVersion = text(GL_SHADING_LANGUAGE_VERSION);
    vendor = text(GL_VENDOR);
    renderer = text(GL_RENDERER);
    extensions.clear();
    if (glad_glGetStringi) {
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            extensions.append(QByteArray(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)))));
        }
    }
}

const ContextInfo& ContextInfo::get(bool init) {
    static ContextInfo info;
    static std::once_flag once;
    if (init) {
        std::call_once(once, [] { info.init(); });
    }
    return info;
}

void logContextInfo() {
    if (!glLogging().isDebugEnabled()) {
        return;
    }
    ContextInfo info;
    info.init();
    qCDebug(glLogging).noquote() << "GL Version: " + QString(info.version);
    qCDebug(glLogging).noquote() << "GL Shader Language Version: " + QString(info.shadingLanguageVersion);
    qCDebug(glLogging).noquote() << "GL Vendor: " + QString(info.vendor);
    qCDebug(glLogging).noquote() << "GL Renderer: " + QString(info.renderer);
}

} // namespace gl
