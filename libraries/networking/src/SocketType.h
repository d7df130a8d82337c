#pragma once

// The kinds of datagram socket an address belongs to.

#include <cstdint>

#include <QtCore/QString>

enum class SocketType : uint8_t { Unknown = 0, UDP = 1, WebRTC = 2 };

// "Unknown", "UDP" or "WebRTC".
QString socketTypeToString(SocketType socketType);
