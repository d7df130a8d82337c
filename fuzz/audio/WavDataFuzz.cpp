// The WAV reader meets downloaded bytes: any input must be read or refused without reading or
// allocating past it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QtCore/QByteArray>

#include <SoundProcessor.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (qputenv("QT_LOGGING_RULES", "zorb.audio.warning=false"), true);
    (void)quiet;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QByteArray output;
    const SoundFormat format = readWavData(bytes, output);
    if (format.sampleRate != 0 && output.size() > bytes.size()) {
        std::abort();
    }
    return 0;
}
