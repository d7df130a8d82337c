#include "AudioLogging.h"

Q_LOGGING_CATEGORY(audio, "zorb.audio")
Q_LOGGING_CATEGORY(audiostream, "zorb.audio-stream")
