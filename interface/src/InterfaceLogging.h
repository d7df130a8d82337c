#pragma once

// Logging categories of the client program.

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(interfaceapp)
Q_DECLARE_LOGGING_CATEGORY(interfaceDeadlock)
