#include "AudioLogging.h"

Q_LOGGING_CATEGORY(audio, "zorb.audio")
