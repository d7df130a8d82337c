#pragma once

// Logging category of the physics library.

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(physicsLog)
