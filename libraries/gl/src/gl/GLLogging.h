#pragma once

// The GL context layer's category, "zorb.gl".

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(glLogging)
