// The account file is read back after crashes and by hand edits: any bytes must parse or fail cleanly.

#include <cstddef>
#include <cstdint>

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QVariantMap>

#include <AccountFile.h>
#include <DataServerAccountInfo.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QVariantMap accounts;
    if (AccountFile::parse(buffer, accounts)) {
        for (const QVariant& value : accounts) {
            (void)value.value<DataServerAccountInfo>().getUsername();
        }
    }
    return 0;
}
