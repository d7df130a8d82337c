// A link-local address is taken only when no interface offers a routable one.

#include "LocalAddress.h"

#include <QtNetwork/QNetworkInterface>

QHostAddress guessLocalAddress(const QList<InterfaceAddresses>& interfaces) {
    static const QString linkLocalPrefix = QStringLiteral("169.254.");
    QHostAddress linkLocal;
    for (const auto& entry : interfaces) {
        if (!entry.isUsable) {
            continue;
        }
        for (const QHostAddress& address : entry.addresses) {
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback()) {
                continue;
            }
            if (address.toString().startsWith(linkLocalPrefix)) {
                linkLocal = address;
                continue;
            }
            return address;
        }
    }
    return linkLocal;
}

QHostAddress guessLocalAddress() {
    QList<InterfaceAddresses> interfaces;
    for (const QNetworkInterface& networkInterface : QNetworkInterface::allInterfaces()) {
        const auto flags = networkInterface.flags();
        InterfaceAddresses entry;
        entry.isUsable = flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
                         !flags.testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry& addressEntry : networkInterface.addressEntries()) {
            entry.addresses.append(addressEntry.ip());
        }
        interfaces.append(entry);
    }
    return guessLocalAddress(interfaces);
}
