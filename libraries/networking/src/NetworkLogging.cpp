#include "NetworkLogging.h"

Q_LOGGING_CATEGORY(networking, "zorb.networking")
Q_LOGGING_CATEGORY(networking_webrtc, "zorb.networking.webrtc")
