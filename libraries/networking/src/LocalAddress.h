#pragma once

// The guessed IPv4 address of the active network interface, for the node list's local socket.

#include <QtCore/QList>
#include <QtNetwork/QHostAddress>

struct InterfaceAddresses {
    bool isUsable{false}; // up, running and not loopback
    QList<QHostAddress> addresses;
};

QHostAddress guessLocalAddress();
// The choice alone, over interfaces in the system's order.
QHostAddress guessLocalAddress(const QList<InterfaceAddresses>& interfaces);
