#pragma once

// The render engine's log category, "zorb.render".

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(renderlogging)
