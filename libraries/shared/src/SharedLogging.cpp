#include "SharedLogging.h"

Q_LOGGING_CATEGORY(sharedLog, "zorb.shared")
Q_LOGGING_CATEGORY(threadSafetyLog, "zorb.thread_safety")
Q_LOGGING_CATEGORY(storageLog, "zorb.core.storage")
