#pragma once

#include <QtCore/QMetaType>

// How the render graph prepares the stencil buffer before drawing.
enum class StencilMaskMode { NONE = -1, PAINT = 0, MESH = 1 };

Q_DECLARE_METATYPE(StencilMaskMode)
