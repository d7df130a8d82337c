#include "AssetReplies.h"

#include "AssetMessage.h"

namespace AssetReplies {

namespace {
bool readCode(AssetMessage& message, AssetUtils::AssetServerError& error) {
    quint8 code = 0;
    if (!message.readPrimitive(&code)) {
        return false;
    }
    error = AssetUtils::AssetServerError(code);
    return true;
}

bool readHash(AssetMessage& message, QByteArray& hash) {
    return message.readExactly(AssetUtils::SHA256_HASH_LENGTH, hash);
}
} // namespace

ReadStatus readGetReplyHeader(AssetMessage& message, GetReplyHeader& header) {
    if (!readHash(message, header.hash) || !message.readPrimitive(&header.messageID)) {
        return Truncated;
    }
    if (!readCode(message, header.error)) {
        return Malformed;
    }
    header.length = 0;
    if (header.error == AssetUtils::NoError && (!message.readPrimitive(&header.length) || header.length < 0)) {
        return Malformed;
    }
    return Ok;
}

ReadStatus readUploadReply(AssetMessage& message, UploadReply& reply) {
    if (!message.readPrimitive(&reply.messageID)) {
        return Truncated;
    }
    if (!readCode(message, reply.error)) {
        return Malformed;
    }
    if (reply.error == AssetUtils::NoError && !readHash(message, reply.hash)) {
        return Malformed;
    }
    return Ok;
}

ReadStatus readGetInfoReply(AssetMessage& message, GetInfoReply& reply) {
    if (!message.readPrimitive(&reply.messageID)) {
        return Truncated;
    }
    if (!readHash(message, reply.hash) || !readCode(message, reply.error)) {
        return Malformed;
    }
    reply.size = 0;
    if (reply.error == AssetUtils::NoError && !message.readPrimitive(&reply.size)) {
        return Malformed;
    }
    return Ok;
}

ReadStatus readReplyHeader(AssetMessage& message, ReplyHeader& header) {
    if (!message.readPrimitive(&header.messageID)) {
        return Truncated;
    }
    if (!readCode(message, header.error)) {
        return Malformed;
    }
    return Ok;
}

bool readGetMappingBody(AssetMessage& message, GetMappingReply& reply) {
    QByteArray hash;
    quint8 redirected = 0;
    if (!readHash(message, hash) || !message.readPrimitive(&redirected)) {
        return false;
    }
    reply.hash = QString::fromLatin1(hash.toHex());
    reply.wasRedirected = redirected != 0;
    reply.redirectedPath.clear();
    return !reply.wasRedirected || message.readString(reply.redirectedPath);
}

bool readGetAllMappingsBody(AssetMessage& message, AssetUtils::Mappings& mappings) {
    // The smallest entry: an empty path's length, the hash and the status.
    constexpr qint64 MIN_ENTRY_SIZE = 4 + AssetUtils::SHA256_HASH_LENGTH + 4;
    qint32 count = 0;
    if (!message.readPrimitive(&count) || count < 0 || count > message.getBytesLeftToRead() / MIN_ENTRY_SIZE) {
        return false;
    }
    AssetUtils::Mappings read;
    for (qint32 i = 0; i < count; ++i) {
        QString path;
        QByteArray hash;
        quint32 status = 0;
        if (!message.readString(path) || !readHash(message, hash) || !message.readPrimitive(&status)) {
            return false;
        }
        AssetUtils::MappingInfo info{QString::fromLatin1(hash.toHex()), AssetUtils::BakingStatus(status), QString()};
        if (status == AssetUtils::Error && !message.readString(info.bakingErrors)) {
            return false;
        }
        read[path] = info;
    }
    mappings = read;
    return true;
}

} // namespace AssetReplies
