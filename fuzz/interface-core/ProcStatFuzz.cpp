// The processor-time readers take whatever /proc holds: any text must parse or be skipped.

#include <cstddef>
#include <cstdint>

#include <QtCore/QByteArray>

#include "ProcessorLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    ProcessorLoadSampler sampler;
    sampler.sample(text);
    sampler.sample(text);
    int64_t kernel = 0;
    int64_t user = 0;
    parseProcessStat(text, kernel, user);
    return 0;
}
