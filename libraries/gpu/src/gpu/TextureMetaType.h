#pragma once

// Textures travel through the script and QML value system as "gpu::TexturePointer".

#include <QtCore/QMetaType>

#include "Forward.h"

Q_DECLARE_METATYPE(gpu::TexturePointer)
