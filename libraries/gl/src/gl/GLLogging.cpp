#include "GLLogging.h"

Q_LOGGING_CATEGORY(glLogging, "zorb.gl")
