#include "PacketHeaders.h"

#include <mutex>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QMetaEnum>

namespace {

enum HeaderSource : bool { UNSOURCED = false, SOURCED = true };
enum HeaderVerification : bool { VERIFIED = false, UNVERIFIED = true };

struct PacketTypeInfo {
    PacketVersion version;
    HeaderSource sourced;
    HeaderVerification unverified;
};

#define ZORB_PACKET_TYPE_INFO(name, number, version, sourced, verified) {version, sourced, verified},
constexpr PacketTypeInfo PACKET_TYPE_INFO[] = {ZORB_PACKET_TYPES(ZORB_PACKET_TYPE_INFO)};
#undef ZORB_PACKET_TYPE_INFO

// Rows must be in number order with no gaps, so a type's number indexes its row.
#define ZORB_PACKET_TYPE_CHECK(name, number, version, sourced, verified)                                               \
    static_assert(&PACKET_TYPE_INFO[number] - PACKET_TYPE_INFO == static_cast<int>(PacketTypeEnum::Value::name),       \
                  "packet type table out of order");
ZORB_PACKET_TYPES(ZORB_PACKET_TYPE_CHECK)
#undef ZORB_PACKET_TYPE_CHECK
static_assert(sizeof(PACKET_TYPE_INFO) / sizeof(PACKET_TYPE_INFO[0]) == NUM_PACKET_TYPE, "one row per type");

constexpr PacketVersion DEFAULT_VERSION = 22;

PacketTypeSet buildSet(bool (*member)(const PacketTypeInfo&)) {
    PacketTypeSet set;
    for (int i = 0; i < NUM_PACKET_TYPE; ++i) {
        if (member(PACKET_TYPE_INFO[i])) {
            set.insert(static_cast<PacketType>(i));
        }
    }
    return set;
}

struct Signature {
    QByteArray bytes;
    QString base64;
    QString hex;
    QMap<PacketType, PacketVersion> versions;
};

const Signature& signature() {
    static Signature computed;
    static std::once_flag once;
    std::call_once(once, [] {
        QByteArray buffer;
        QDataStream stream(&buffer, QIODevice::WriteOnly);
        stream << static_cast<qint8>(NUM_PACKET_TYPE);
        for (int i = 0; i < NUM_PACKET_TYPE; ++i) {
            const auto type = static_cast<PacketType>(i);
            const PacketVersion version = versionForPacketType(type);
            computed.versions.insert(type, version);
            stream << static_cast<qint8>(version);
        }
        computed.bytes = QCryptographicHash::hash(buffer, QCryptographicHash::Md5);
        computed.base64 = QString::fromLatin1(computed.bytes.toBase64());
        computed.hex = QString::fromLatin1(computed.bytes.toHex());
    });
    return computed;
}

const int packetTypeMetaTypeId = qRegisterMetaType<PacketType>("PacketType");

} // namespace

PacketVersion versionForPacketType(PacketType packetType) {
    const int index = static_cast<int>(packetType);
    return index < NUM_PACKET_TYPE ? PACKET_TYPE_INFO[index].version : DEFAULT_VERSION;
}

const PacketTypeSet& unsourcedPacketTypes() {
    static const PacketTypeSet set = buildSet([](const PacketTypeInfo& info) { return info.sourced == UNSOURCED; });
    return set;
}

const PacketTypeSet& unverifiedPacketTypes() {
    static const PacketTypeSet set = buildSet([](const PacketTypeInfo& info) { return info.unverified == UNVERIFIED; });
    return set;
}

bool isUnsourcedPacketType(PacketType packetType) {
    const int index = static_cast<int>(packetType);
    return index < NUM_PACKET_TYPE && PACKET_TYPE_INFO[index].sourced == UNSOURCED;
}

bool isUnverifiedPacketType(PacketType packetType) {
    const int index = static_cast<int>(packetType);
    return index < NUM_PACKET_TYPE && PACKET_TYPE_INFO[index].unverified == UNVERIFIED;
}

QByteArray protocolVersionsSignature() {
    return signature().bytes;
}
QString protocolVersionsSignatureBase64() {
    return signature().base64;
}
QString protocolVersionsSignatureHex() {
    return signature().hex;
}
QMap<PacketType, PacketVersion> protocolVersionsMap() {
    return signature().versions;
}

QDebug operator<<(QDebug debug, const PacketType& type) {
    static const QMetaEnum metaEnum = QMetaEnum::fromType<PacketType>();
    const char* name = metaEnum.valueToKey(static_cast<int>(type));
    debug.noquote();
    debug.nospace() << static_cast<int>(type) << " (" << (name ? name : "") << ")";
    return debug.space();
}
