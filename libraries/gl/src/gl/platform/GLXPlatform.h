#pragma once

// The window-system side of the GL layer, on X11 and GLX: the legacy probe context, entry-point
// lookup, swap interval and the renderer query. Plain types only, so no GL header meets another.

#include <functional>
#include <string>

namespace gl::platform {

// Makes a legacy context on a hidden 10×10 window of $DISPLAY, runs whileCurrent with it current,
// then releases everything. False, without running it, when any step fails.
bool withLegacyContext(const std::function<void()>& whileCurrent, std::string& glxExtensions);

void* getProcAddress(const char* name);

// The current drawable's swap interval; false without GLX_EXT_swap_control.
bool setSwapInterval(int interval);
bool getSwapInterval(int& interval);

// GLX_MESA_query_renderer on the current context; false without it.
bool queryCurrentRendererInteger(int attribute, unsigned int* value);

} // namespace gl::platform
