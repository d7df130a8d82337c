#include "AudioData.h"

#include <cstring>
#include <new>

namespace {

const int audioDataPointerType = qRegisterMetaType<AudioDataPointer>("AudioDataPointer");

} // namespace

AudioDataPointer AudioData::create(uint32_t numSamples, uint32_t numChannels, const int16_t* samples) {
    static_assert(sizeof(AudioData) == 16, "header and samples share one allocation");
    const size_t bytes = sizeof(AudioData) + size_t(numSamples) * sizeof(int16_t);
    char* memory = static_cast<char*>(::operator new(bytes));
    std::memset(memory, 0, bytes);
    int16_t* copy = reinterpret_cast<int16_t*>(memory + sizeof(AudioData));
    if (samples && numSamples) {
        std::memcpy(copy, samples, size_t(numSamples) * sizeof(int16_t));
    }
    AudioData* block = new (memory) AudioData(numSamples, numChannels, copy);
    return AudioDataPointer(block, [](const AudioData* data) {
        data->~AudioData();
        ::operator delete(const_cast<AudioData*>(data));
    });
}
