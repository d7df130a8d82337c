// Material files describe their samplers in JSON: any object must give a sampler, never a crash.

#include <cstddef>
#include <cstdint>

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include "gpu/Sampler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    const gpu::Sampler sampler = gpu::parseSamplerDescription(document.object());
    if (sampler.getFilter() >= gpu::Sampler::NUM_FILTERS || sampler.getWrapModeU() >= gpu::Sampler::NUM_WRAP_MODES ||
        sampler.getWrapModeV() >= gpu::Sampler::NUM_WRAP_MODES) {
        __builtin_trap();
    }
    return 0;
}
