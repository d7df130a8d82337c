// Catalogue of file formats, told apart by leading bytes, URL extension or web media type.

#include "FormatCatalogue.h"

#include <QtCore/QUrl>

FormatCatalogue::ID FormatCatalogue::addFormat(const FormatDescriptor& descriptor) {
    const ID id = _nextId++;
    _entries.push_back({id, descriptor});
    return id;
}

static bool signatureMatches(const ContentSignature& signature, const QByteArray& data) {
    // A negative offset names no place in the content.
    if (signature.offset < 0) {
        return false;
    }
    if (signature.bytes.isEmpty()) {
        return true;
    }
    if (signature.offset > data.size() || data.size() - signature.offset < signature.bytes.size()) {
        return false;
    }
    return memcmp(data.constData() + signature.offset, signature.bytes.constData(), signature.bytes.size()) == 0;
}

FormatCatalogue::ID FormatCatalogue::formatForData(const QByteArray& data) const {
    for (const Entry& entry : _entries) {
        for (const ContentSignature& signature : entry.descriptor.signatures) {
            if (signatureMatches(signature, data)) {
                return entry.id;
            }
        }
    }
    return 0;
}

FormatCatalogue::ID FormatCatalogue::formatForUrl(const QUrl& url) const {
    const QByteArray path = url.path(QUrl::FullyDecoded).toUtf8();
    const int dot = path.lastIndexOf('.');
    if (dot < 0) {
        return 0;
    }
    // Everything after the last dot, even across a '/' when the dot is in a folder's name.
    const QByteArray extension = path.mid(dot + 1);
    for (const Entry& entry : _entries) {
        if (entry.descriptor.extensions.contains(extension)) {
            return entry.id;
        }
    }
    return 0;
}

FormatCatalogue::ID FormatCatalogue::formatForWebType(const QByteArray& webType) const {
    if (webType.isEmpty()) {
        return 0;
    }
    for (const Entry& entry : _entries) {
        if (entry.descriptor.contentTypes.contains(webType)) {
            return entry.id;
        }
    }
    return 0;
}
