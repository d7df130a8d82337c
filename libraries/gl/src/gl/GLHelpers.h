#pragma once

// Process-wide GL facts: the start-up version check, the default surface format, the loader, the
// swap interval, the first context's strings and GL error lines.

#include <cstdint>
#include <string>

#include <QtCore/QByteArray>
#include <QtCore/QList>

class QSurfaceFormat;
class QString;

namespace gl {

// major << 8 | minor: 0x0405, 0x0401 or 0 (runs the version check on first call).
uint16_t getAvailableVersion();
uint16_t getRequiredVersion();
bool disableGl45();
bool debugContextEnabled();
const QSurfaceFormat& getDefaultOpenGLSurfaceFormat();

// What the version check learnt from the legacy context; the decision is a pure function of it.
struct VersionProbe {
    bool contextMade{false};
    QByteArray vendor;
    QByteArray version;
    // Both context-creation extensions (GLX_ARB_create_context and its profile variant) named.
    bool createContextFound{false};
    bool disable45{false};
};
struct VersionDecision {
    uint16_t version{0};
    bool intel{false};
};
VersionDecision decideAvailableVersion(const VersionProbe& probe);
// The loader's reading of GL_VERSION: major << 16 | minor, with "OpenGL ES" prefixes skipped.
uint32_t loaderVersion(const QByteArray& version);

void initModuleGl();
// True once the entry points are loaded in this process.
bool isModuleGlLoaded();
void* getProcAddress(const char* name);

// Without GLX_EXT_swap_control nothing is set and the interval reads 0: the wish is never echoed.
void setSwapInterval(int interval);
int getSwapInterval();
bool queryCurrentRendererIntegerMESA(int attribute, unsigned int* value);

uint32_t getVersionFromString(const QString& version);
// The current context's major * 256 + minor, or 0 when no context is current on this thread.
uint32_t currentContextVersion();
bool checkGLError(const char* name);
bool hasDebugGroups();

struct ContextInfo {
    QByteArray version;
    QByteArray shadingLanguageVersion;
    QByteArray vendor;
    QByteArray renderer;
    QList<QByteArray> extensions;

    bool isValid() const { return !version.isEmpty(); }
    void init();
    // The process-wide record; with init set the first call fills it from the current context.
    static const ContextInfo& get(bool init = false);
};

// The four "GL ..." lines of the current context, at debug level.
void logContextInfo();

} // namespace gl
