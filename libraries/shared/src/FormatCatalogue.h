#pragma once

// Catalogue of file formats, told apart by leading bytes, URL extension or web media type.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QVector>

class QUrl;

// Bytes that identify a format when they stand at a fixed place in the content.
struct ContentSignature {
    QByteArray bytes;
    int offset{0};
};

struct FormatDescriptor {
    QByteArray name;
    QList<QByteArray> extensions;   // without the dot, case-sensitive
    QList<QByteArray> contentTypes; // web media types
    QVector<ContentSignature> signatures;
};

// IDs are 1, 2, 3 ... in registration order and never reused; every lookup answers 0 for "none".
// Lookups scan in registration order, so the earlier of two claimants wins. No lock of its own:
// the owner serialises every call.
class FormatCatalogue {
public:
    using ID = uint32_t;

    ID addFormat(const FormatDescriptor& descriptor);

    ID formatForData(const QByteArray& data) const;
    ID formatForUrl(const QUrl& url) const;
    ID formatForWebType(const QByteArray& webType) const;

private:
    struct Entry {
        ID id;
        FormatDescriptor descriptor;
    };
    QVector<Entry> _entries;
    ID _nextId{1};
};
