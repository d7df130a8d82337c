// The asset server's replies are read from the network: every reader must refuse or read any
// bytes without reading past them. The first byte picks the reader.

#include <cstddef>
#include <cstdint>

#include <QtCore/QByteArray>

#include <AssetMessage.h>
#include <AssetReplies.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    AssetMessage message(QByteArray(reinterpret_cast<const char*>(data) + 1, static_cast<int>(size - 1)));
    switch (data[0] % 6) {
    case 0: {
        AssetReplies::GetReplyHeader header;
        if (AssetReplies::readGetReplyHeader(message, header) == AssetReplies::Ok &&
            header.length == message.getBytesLeftToRead()) {
            message.readAll();
        }
        break;
    }
    case 1: {
        AssetReplies::UploadReply reply;
        AssetReplies::readUploadReply(message, reply);
        break;
    }
    case 2: {
        AssetReplies::GetInfoReply reply;
        AssetReplies::readGetInfoReply(message, reply);
        break;
    }
    case 3: {
        AssetReplies::ReplyHeader header;
        AssetReplies::GetMappingReply reply;
        if (AssetReplies::readReplyHeader(message, header) == AssetReplies::Ok) {
            AssetReplies::readGetMappingBody(message, reply);
        }
        break;
    }
    case 4: {
        AssetUtils::Mappings mappings;
        AssetReplies::readGetAllMappingsBody(message, mappings);
        break;
    }
    default: {
        AssetReplies::GetMappingReply reply;
        AssetReplies::readGetMappingBody(message, reply);
        break;
    }
    }
    return 0;
}
