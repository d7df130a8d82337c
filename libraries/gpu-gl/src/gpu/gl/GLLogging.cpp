// The GL backends' log and trace categories.

#include "GLLogging.h"

Q_LOGGING_CATEGORY(gpugllogging, "zorb.gpu.gl")
Q_LOGGING_CATEGORY(trace_render_gpu_gl, "trace.render.gpu.gl")
Q_LOGGING_CATEGORY(trace_render_gpu_gl_detail, "trace.render.gpu.gl.detail")
