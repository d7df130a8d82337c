#pragma once

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(sharedLog)
Q_DECLARE_LOGGING_CATEGORY(threadSafetyLog)
Q_DECLARE_LOGGING_CATEGORY(storageLog)
