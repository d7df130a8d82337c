#include "NetworkLogging.h"

Q_LOGGING_CATEGORY(networking, "zorb.networking")
Q_LOGGING_CATEGORY(networking_webrtc, "zorb.networking.webrtc")
Q_LOGGING_CATEGORY(assetClientLogCategory, "zorb.networking.asset_client")
Q_LOGGING_CATEGORY(iceLogCategory, "zorb.networking.ice")
Q_LOGGING_CATEGORY(externalResourceLogCategory, "vantre.networking.external_resource")
