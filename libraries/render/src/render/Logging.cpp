// The render engine's log category.

#include "Logging.h"

Q_LOGGING_CATEGORY(renderlogging, "zorb.render")
