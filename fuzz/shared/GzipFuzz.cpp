// gunzip meets downloaded and scripted bytes: any input must decode or fail cleanly within the cap.

#include <cstddef>
#include <cstdint>

#include <QtCore/QByteArray>

#include <Gzip.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray out;
    gunzip(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)), out, 1 << 20);
    return 0;
}
