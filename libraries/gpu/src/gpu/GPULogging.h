#pragma once

// The GPU layer's warning category, "zorb.gpu".

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(gpulogging)
