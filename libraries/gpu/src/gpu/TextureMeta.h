#pragma once

// The small JSON document published beside a texture: its source image, an uncompressed KTX file
// and compressed KTX variants keyed by GL internal format.

#include <cstdint>
#include <unordered_map>

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

struct TextureMeta {
    // Fills the members the document has; absent ones keep their values. False on a document
    // that is not a JSON object.
    static bool deserialize(const QByteArray& data, TextureMeta* meta);

    QUrl original;
    QUrl uncompressed;
    std::unordered_map<uint32_t, QUrl> availableTextureTypes;
    int version{0};
};
