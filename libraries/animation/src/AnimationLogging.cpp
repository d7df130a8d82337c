// The logging category of every animation message.

#include "AnimationLogging.h"

Q_LOGGING_CATEGORY(animation, "zorb.animation")
