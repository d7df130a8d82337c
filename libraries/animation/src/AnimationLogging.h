#pragma once

// The logging category of every animation message.

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(animation)
