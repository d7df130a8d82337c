#pragma once

// Logging categories of the networking library.

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(networkingLogCategory)
Q_DECLARE_LOGGING_CATEGORY(assetClientLogCategory)
Q_DECLARE_LOGGING_CATEGORY(iceLogCategory)
Q_DECLARE_LOGGING_CATEGORY(webrtcLogCategory)
Q_DECLARE_LOGGING_CATEGORY(externalResourceLogCategory)
