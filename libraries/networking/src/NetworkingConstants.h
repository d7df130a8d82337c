#pragma once

// URL schemes, the user agent, the domain ports, and the outside hosts the node list talks to:
// each outside host comes from the environment, then the settings, then a built-in host name.

#include <QtCore/QString>
#include <QtCore/QUrl>

namespace NetworkingConstants {

inline const QString SCHEME_FILE = QStringLiteral("file");
inline const QString SCHEME_QRC = QStringLiteral("qrc");
inline const QString SCHEME_HTTP = QStringLiteral("http");
inline const QString SCHEME_HTTPS = QStringLiteral("https");
inline const QString SCHEME_FTP = QStringLiteral("ftp");
inline const QString SCHEME_ATP = QStringLiteral("atp");
inline const QString SCHEME_ZORB = QStringLiteral("zorb");

constexpr const char* VANTRE_USER_AGENT = "Mozilla/5.0 (VantreInterface)";

constexpr quint16 STUN_SERVER_DEFAULT_PORT = 19302;
constexpr quint16 LOCAL_ADDRESS_PROBE_DEFAULT_PORT = 53;
constexpr quint16 ICE_SERVER_DEFAULT_PORT = 7337;
constexpr quint16 DOMAIN_SERVER_DEFAULT_PORT = 40102;

inline const QString DEFAULT_NAMED_PATH = QStringLiteral("/");
inline const QString DEFAULT_NAMED_PATH_VIEWPOINT = QStringLiteral("/0, -10, 0");
inline const QString DOMAIN_SERVER_LOCAL_PORT_SMEM_KEY = QStringLiteral("keephall.local-port");

struct HostAndPort {
    QString host;
    quint16 port{0};
    bool isSet() const { return !host.isEmpty(); }
};

// "ZORB_STUN_SERVER", then the setting "Networking/stunServer", as "host" or "host:port".
HostAndPort stunServer();
// "ZORB_LOCAL_ADDRESS_PROBE", then "Networking/localAddressProbe"; none by default, so the guessed
// local address stands until one is configured.
HostAndPort localAddressProbe();
// "ZORB_ICE_SERVER_PORT", else 7337.
quint16 iceServerPort();
// "ZORB_DOMAIN_SERVER_PORT" read once; a value that doesn't parse gives 0. Else 40102.
quint16 defaultDomainServerPort();
// Parses "host" or "host:port"; a missing or bad port gives defaultPort.
HostAndPort parseHostAndPort(const QString& text, quint16 defaultPort);

} // namespace NetworkingConstants

// The directory service's address lives with the account code that sends secrets to it.
#include "MetaverseServerURL.h"
