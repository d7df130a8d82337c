#include "WDCPeerConnection.h"

void WDCPeerConnection::initialiseLibrary() {}

std::unique_ptr<WDCPeerConnection> WDCPeerConnection::create(WDCConnection* owner, const QStringList& iceServers) {
    return nullptr;
}
