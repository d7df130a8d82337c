#include "SocketType.h"

#include <QtCore/QStringList>

QString socketTypeToString(SocketType socketType) {
    static const QStringList names{"Unknown", "UDP", "WebRTC"};
    const int index = static_cast<int>(socketType);
    return index < names.size() ? names.at(index) : QString();
}
