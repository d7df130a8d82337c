// Where the outside hosts come from: environment first, then settings, then built-in host names.

#include "NetworkingConstants.h"

#include <QtCore/QProcessEnvironment>

#include "DependencyManager.h"
#include "SettingHandle.h"
#include "SettingManager.h"

namespace {
const QString DEFAULT_STUN_SERVER = QStringLiteral("stun.vantre.io");

// Without a settings store (tests, early start-up) the default stands, without a warning.
template <typename T>
T settingOrDefault(const QString& key, const T& fallback) {
    if (!DependencyManager::isSet<Setting::Manager>()) {
        return fallback;
    }
    Setting::Handle<T> handle(key, fallback);
    return handle.get();
}

NetworkingConstants::HostAndPort configuredHost(const char* variable, const QString& settingKey,
                                                const QString& fallback, quint16 defaultPort) {
    QString text;
    if (qEnvironmentVariableIsSet(variable)) {
        text = qEnvironmentVariable(variable);
    } else {
        text = settingOrDefault<QString>(settingKey, fallback);
    }
    return NetworkingConstants::parseHostAndPort(text.trimmed(), defaultPort);
}
} // namespace

namespace NetworkingConstants {

HostAndPort parseHostAndPort(const QString& text, quint16 defaultPort) {
    HostAndPort result;
    if (text.isEmpty()) {
        return result;
    }
    const int colon = text.lastIndexOf(':');
    result.host = colon < 0 ? text : text.left(colon);
    result.port = defaultPort;
    if (colon >= 0) {
        bool ok = false;
        const uint port = text.mid(colon + 1).toUInt(&ok);
        if (ok && port > 0 && port <= 0xFFFF) {
            result.port = quint16(port);
        }
    }
    return result;
}

HostAndPort stunServer() {
    return configuredHost("ZORB_STUN_SERVER", QStringLiteral("Networking/stunServer"), DEFAULT_STUN_SERVER,
                          STUN_SERVER_DEFAULT_PORT);
}

HostAndPort localAddressProbe() {
    return configuredHost("ZORB_LOCAL_ADDRESS_PROBE", QStringLiteral("Networking/localAddressProbe"), QString(),
                          LOCAL_ADDRESS_PROBE_DEFAULT_PORT);
}

quint16 iceServerPort() {
    if (qEnvironmentVariableIsSet("ZORB_ICE_SERVER_PORT")) {
        return quint16(qEnvironmentVariable("ZORB_ICE_SERVER_PORT").toUShort());
    }
    return ICE_SERVER_DEFAULT_PORT;
}

quint16 defaultDomainServerPort() {
    static const quint16 port = [] {
        if (qEnvironmentVariableIsSet("ZORB_DOMAIN_SERVER_PORT")) {
            return quint16(qEnvironmentVariable("ZORB_DOMAIN_SERVER_PORT").toUShort());
        }
        return DOMAIN_SERVER_DEFAULT_PORT;
    }();
    return port;
}

} // namespace NetworkingConstants

