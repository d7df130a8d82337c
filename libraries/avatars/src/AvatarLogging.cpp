#include "AvatarLogging.h"

Q_LOGGING_CATEGORY(avatars, "zorb.avatars")
