#pragma once

// The process-wide GL entry points (one load, current-thread dispatch). Include this, never GL/gl.h.

#include <glad/gl.h>
