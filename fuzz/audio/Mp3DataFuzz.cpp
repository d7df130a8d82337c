// MP3 bytes come from downloads: the framing must find frames or give up without reading past the buffer.

#include <cstddef>
#include <cstdint>

#include <QtCore/QByteArray>

#include <Mp3Decoder.h>
#include <SoundProcessor.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (qputenv("QT_LOGGING_RULES", "zorb.audio.warning=false;zorb.audio.debug=false"), true);
    (void)quiet;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QByteArray output;
    decodeMp3Data(bytes, output);
    return 0;
}
