#pragma once

// Logging categories of the script layer.

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(scriptengine)
Q_DECLARE_LOGGING_CATEGORY(scriptengine_module)
Q_DECLARE_LOGGING_CATEGORY(scriptengine_script)
Q_DECLARE_LOGGING_CATEGORY(scriptengine_v8)
