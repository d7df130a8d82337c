#pragma once

// Fixed-size circular store of interleaved audio frames between one producer and one consumer.

#include <atomic>
#include <cstdint>

template <typename T>
class AudioRingBuffer {
public:
    // A remembered position inside one buffer's storage.
    struct Cursor {
        int32_t storageSamples{0};
        T* first{nullptr};
        T* last{nullptr};
        T* current{nullptr};
    };

    AudioRingBuffer(int frameSamples, int capacityFrames);
    ~AudioRingBuffer();
    AudioRingBuffer(const AudioRingBuffer&) = delete;
    AudioRingBuffer& operator=(const AudioRingBuffer&) = delete;

    void resizeFrame(int frameSamples);
    void rewind();

    int availableSamples() const;
    int availableFrames() const { return _frameSamples == 0 ? 0 : availableSamples() / _frameSamples; }
    int frameSamples() const { return _frameSamples; }
    int capacityFrames() const { return _capacityFrames; }
    int capacitySamples() const { return _capacitySamples; }
    int storageSamples() const { return _storageSamples; }
    int overflows() const { return _overflows; }
    const T* storage() const { return _storage; }
    T* readPosition() const { return _readPos; }
    T* writePosition() const { return _writePos; }
    Cursor cursor() const {
        return {_storageSamples, _storage, _storage ? _storage + _storageSamples - 1 : nullptr, _readPos};
    }

    T* wrapPosition(T* position, int shift) const;
    // Moves the read position past up to `count` held samples (popped or dropped audio); returns how many.
    int skipSamples(int count);

    int readBytes(char* destination, int maxBytes);
    int writeData(const char* source, int maxBytes);

    // 16-bit instance.
    int readSampleArray(T* destination, int maxSamples);
    int addSilentSamples(int count);

    // Float instance.
    int mixBytes(char* destination, int maxBytes);
    int readSampleArray(T* destination, int maxSamples, bool mix);
    int writeSampleArray(const T* source, int maxSamples);

private:
    void allocate();

    int32_t _frameSamples;
    int32_t _capacityFrames;
    int32_t _capacitySamples{0};
    int32_t _storageSamples{0};
    int32_t _overflows{0};
    // Atomic so that the producer and the consumer may run on two threads without a lock: each
    // publishes its position only after its samples are copied.
    std::atomic<T*> _readPos{nullptr};
    std::atomic<T*> _writePos{nullptr};
    T* _storage{nullptr};
};

using AudioRingBuffer16 = AudioRingBuffer<int16_t>;
using AudioRingBufferFloat = AudioRingBuffer<float>;

extern template class AudioRingBuffer<int16_t>;
extern template class AudioRingBuffer<float>;
