#pragma once

// Logging categories of the transport, the node layer and everything built on them.

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(networking)
Q_DECLARE_LOGGING_CATEGORY(networking_webrtc)
Q_DECLARE_LOGGING_CATEGORY(assetClientLogCategory)
Q_DECLARE_LOGGING_CATEGORY(iceLogCategory)
Q_DECLARE_LOGGING_CATEGORY(externalResourceLogCategory)

// The names other code reaches the categories by.
inline const QLoggingCategory& networkingLogCategory() {
    return networking();
}
inline const QLoggingCategory& webrtcLogCategory() {
    return networking_webrtc();
}
