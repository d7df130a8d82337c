#pragma once

// Readers of the asset server's reply payloads. Each checks every length against what the reply
// holds, so a short or lying reply is reported and never read past.

#include <QtCore/QByteArray>

#include "AssetUtils.h"

class AssetMessage;

namespace AssetReplies {

enum ReadStatus {
    Ok,
    // Not even the request identifier could be read: the reply can't be matched to anything.
    Truncated,
    // The identifier was read, the rest is short or inconsistent.
    Malformed,
};

struct ReplyHeader {
    quint32 messageID{0};
    AssetUtils::AssetServerError error{AssetUtils::NoError};
};

struct GetReplyHeader : ReplyHeader {
    QByteArray hash;
    qint64 length{0};
};

struct UploadReply : ReplyHeader {
    QByteArray hash;
};

struct GetInfoReply : ReplyHeader {
    QByteArray hash;
    qint64 size{0};
};

struct GetMappingReply {
    QString hash;
    bool wasRedirected{false};
    QString redirectedPath;
};

// AssetGetReply: hash, identifier, code, and the asset's length when the code is 0. The asset's
// bytes follow and may still be arriving.
ReadStatus readGetReplyHeader(AssetMessage& message, GetReplyHeader& header);
// AssetUploadReply: identifier, code, and the stored asset's hash when the code is 0.
ReadStatus readUploadReply(AssetMessage& message, UploadReply& reply);
// AssetGetInfoReply: identifier, hash, code, and the size when the code is 0.
ReadStatus readGetInfoReply(AssetMessage& message, GetInfoReply& reply);
// AssetMappingOperationReply: identifier and code; the operation's fields follow.
ReadStatus readReplyHeader(AssetMessage& message, ReplyHeader& header);

// Bodies of the mapping replies, after the header. False for a body that is cut short or whose
// counts can't fit the bytes that are there.
bool readGetMappingBody(AssetMessage& message, GetMappingReply& reply);
bool readGetAllMappingsBody(AssetMessage& message, AssetUtils::Mappings& mappings);

} // namespace AssetReplies
