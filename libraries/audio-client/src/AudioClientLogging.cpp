#include "AudioClientLogging.h"

Q_LOGGING_CATEGORY(audioclient, "zorb.audioclient")
