// Reading texture meta documents and the names of compressed GL formats they use.
#include "TextureMeta.h"

#include <QtCore/QHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "GPULogging.h"

namespace {

const QHash<QString, uint32_t>& compressedFormatNames() {
    static const QHash<QString, uint32_t> names{
        {"COMPRESSED_RED", 0x8225},
        {"COMPRESSED_RG", 0x8226},
        {"COMPRESSED_RGB", 0x84ED},
        {"COMPRESSED_RGBA", 0x84EE},
        {"COMPRESSED_SRGB", 0x8C48},
        {"COMPRESSED_SRGB_ALPHA", 0x8C49},
        {"COMPRESSED_ETC1_RGB8_OES", 0x8D64},
        {"COMPRESSED_SRGB_S3TC_DXT1_EXT", 0x8C4C},
        {"COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT", 0x8C4D},
        {"COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT", 0x8C4E},
        {"COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT", 0x8C4F},
        {"COMPRESSED_RED_RGTC1", 0x8DBB},
        {"COMPRESSED_SIGNED_RED_RGTC1", 0x8DBC},
        {"COMPRESSED_RG_RGTC2", 0x8DBD},
        {"COMPRESSED_SIGNED_RG_RGTC2", 0x8DBE},
        {"COMPRESSED_RGBA_BPTC_UNORM", 0x8E8C},
        {"COMPRESSED_SRGB_ALPHA_BPTC_UNORM", 0x8E8D},
        {"COMPRESSED_RGB_BPTC_SIGNED_FLOAT", 0x8E8E},
        {"COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT", 0x8E8F},
        {"COMPRESSED_RGB8_ETC2", 0x9274},
        {"COMPRESSED_SRGB8_ETC2", 0x9275},
        {"COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2", 0x9276},
        {"COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2", 0x9277},
        {"COMPRESSED_RGBA8_ETC2_EAC", 0x9278},
        {"COMPRESSED_SRGB8_ALPHA8_ETC2_EAC", 0x9279},
        {"COMPRESSED_R11_EAC", 0x9270},
        {"COMPRESSED_SIGNED_R11_EAC", 0x9271},
        {"COMPRESSED_RG11_EAC", 0x9272},
        {"COMPRESSED_SIGNED_RG11_EAC", 0x9273},
    };
    return names;
}

// Built when the program starts, as the loader may ask from any thread.
const bool NAMES_READY = !compressedFormatNames().isEmpty();

} // namespace

bool TextureMeta::deserialize(const QByteArray& data, TextureMeta* meta) {
    (void)NAMES_READY;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(gpulogging) << "Failed to parse TextureMeta:" << error.errorString();
        return false;
    }
    if (!document.isObject()) {
        qCDebug(gpulogging) << "Unable to process TextureMeta: top-level value is not an Object";
        return false;
    }
    const QJsonObject root = document.object();
    if (root.contains("original")) {
        meta->original = QUrl(root["original"].toString());
    }
    if (root.contains("uncompressed")) {
        meta->uncompressed = QUrl(root["uncompressed"].toString());
    }
    if (root.contains("compressed")) {
        const QJsonObject compressed = root["compressed"].toObject();
        for (auto it = compressed.begin(); it != compressed.end(); ++it) {
            const auto found = compressedFormatNames().find(it.key());
            if (found != compressedFormatNames().end()) {
                meta->availableTextureTypes[found.value()] = QUrl(it.value().toString());
            }
        }
    }
    if (root.contains("version")) {
        meta->version = root["version"].toInt(0);
    }
    return true;
}
