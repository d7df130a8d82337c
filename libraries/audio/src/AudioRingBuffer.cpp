#include "AudioRingBuffer.h"

#include <algorithm>
#include <cstring>

#include <QtCore/QMutex>

#include <LogHandler.h>

#include "AudioLogging.h"

namespace {

// Overflow bursts repeat every 10 ms; each message gets one slot so a burst is reported once with a count.
void reportRepeated(int& slot, const char* function, const char* message) {
    static QMutex slotMutex;
    {
        QMutexLocker lock(&slotMutex);
        if (slot < 0) {
            slot = LogHandler::instance().newRepeatedMessageId();
        }
    }
    if (!audio().isDebugEnabled()) {
        return;
    }
    QMessageLogContext context("libraries/audio/src/AudioRingBuffer", 0, function, audio().categoryName());
    LogHandler::instance().printRepeatedMessage(slot, QtDebugMsg, context, QString::fromLatin1(message));
}

} // namespace

template <typename T>
AudioRingBuffer<T>::AudioRingBuffer(int frameSamples, int capacityFrames)
    : _frameSamples(std::max(0, frameSamples)), _capacityFrames(std::max(0, capacityFrames)) {
    allocate();
}

template <typename T>
AudioRingBuffer<T>::~AudioRingBuffer() {
    delete[] _storage;
}

template <typename T>
void AudioRingBuffer<T>::allocate() {
    _capacitySamples = _frameSamples * _capacityFrames;
    _storageSamples = _frameSamples * (_capacityFrames + 1);
    _overflows = 0;
    if (_frameSamples != 0) {
        _storage = new T[_storageSamples]();
    } else {
        _storage = nullptr;
    }
    _readPos = _writePos = _storage;
}

template <typename T>
void AudioRingBuffer<T>::resizeFrame(int frameSamples) {
    delete[] _storage;
    _storage = nullptr;
    _frameSamples = std::max(0, frameSamples);
    allocate();
}

template <typename T>
void AudioRingBuffer<T>::rewind() {
    _readPos = _writePos = _storage;
    _overflows = 0;
}

template <typename T>
int AudioRingBuffer<T>::skipSamples(int count) {
    const int n = std::max(0, std::min(count, availableSamples()));
    if (n > 0) {
        _readPos = wrapPosition(_readPos, n);
    }
    return n;
}

template <typename T>
int AudioRingBuffer<T>::availableSamples() const {
    if (!_storage) {
        return 0;
    }
    int available = int(_writePos - _readPos);
    if (available < 0) {
        available += _storageSamples;
    }
    return available;
}

template <typename T>
T* AudioRingBuffer<T>::wrapPosition(T* position, int shift) const {
    T* result = position + shift;
    if (shift > 0 && result >= _storage + _storageSamples) {
        result -= _storageSamples;
    } else if (shift < 0 && result < _storage) {
        result += _storageSamples;
    }
    return result;
}

template <typename T>
int AudioRingBuffer<T>::readBytes(char* destination, int maxBytes) {
    const int count = std::min(std::max(0, maxBytes) / int(sizeof(T)), availableSamples());
    if (count == 0) {
        return 0;
    }
    const int untilEnd = int(_storage + _storageSamples - _readPos);
    if (count > untilEnd) {
        std::memcpy(destination, _readPos, untilEnd * sizeof(T));
        std::memcpy(destination + untilEnd * sizeof(T), _storage, (count - untilEnd) * sizeof(T));
    } else {
        std::memcpy(destination, _readPos, count * sizeof(T));
    }
    _readPos = wrapPosition(_readPos, count);
    return count * int(sizeof(T));
}

template <typename T>
int AudioRingBuffer<T>::mixBytes(char* destination, int maxBytes) {
    const int count = std::min(std::max(0, maxBytes) / int(sizeof(T)), availableSamples());
    if (count == 0) {
        return 0;
    }
    auto mixRun = [](char* to, const T* from, int n) {
        // The destination need not be aligned for T: go through memcpy per element.
        for (int i = 0; i < n; ++i) {
            T value;
            std::memcpy(&value, to + i * sizeof(T), sizeof(T));
            value += from[i];
            std::memcpy(to + i * sizeof(T), &value, sizeof(T));
        }
    };
    const int untilEnd = int(_storage + _storageSamples - _readPos);
    if (count > untilEnd) {
        mixRun(destination, _readPos, untilEnd);
        mixRun(destination + untilEnd * sizeof(T), _storage, count - untilEnd);
    } else {
        mixRun(destination, _readPos, count);
    }
    _readPos = wrapPosition(_readPos, count);
    return count * int(sizeof(T));
}

template <typename T>
int AudioRingBuffer<T>::readSampleArray(T* destination, int maxSamples) {
    return readBytes(reinterpret_cast<char*>(destination), std::max(0, maxSamples) * int(sizeof(T))) / int(sizeof(T));
}

template <typename T>
int AudioRingBuffer<T>::readSampleArray(T* destination, int maxSamples, bool mix) {
    char* bytes = reinterpret_cast<char*>(destination);
    const int maxBytes = std::max(0, maxSamples) * int(sizeof(T));
    return (mix ? mixBytes(bytes, maxBytes) : readBytes(bytes, maxBytes)) / int(sizeof(T));
}

template <typename T>
int AudioRingBuffer<T>::writeData(const char* source, int maxBytes) {
    const int count = std::min(std::max(0, maxBytes) / int(sizeof(T)), _capacitySamples);
    if (count == 0) {
        return 0;
    }
    const int room = _capacitySamples - availableSamples();
    if (count > room) {
        _readPos = wrapPosition(_readPos, count - room);
        ++_overflows;
        static int slot = -1;
        reportRepeated(slot, "writeData", "AudioRingBuffer::writeData has overflown the buffer. Overwriting old data.");
    }
    const int untilEnd = int(_storage + _storageSamples - _writePos);
    if (count > untilEnd) {
        std::memcpy(_writePos, source, untilEnd * sizeof(T));
        std::memcpy(_storage, source + untilEnd * sizeof(T), (count - untilEnd) * sizeof(T));
    } else {
        std::memcpy(_writePos, source, count * sizeof(T));
    }
    _writePos = wrapPosition(_writePos, count);
    return count * int(sizeof(T));
}

template <typename T>
int AudioRingBuffer<T>::writeSampleArray(const T* source, int maxSamples) {
    return writeData(reinterpret_cast<const char*>(source), std::max(0, maxSamples) * int(sizeof(T))) / int(sizeof(T));
}

template <typename T>
int AudioRingBuffer<T>::addSilentSamples(int count) {
    int n = std::min(std::max(0, count), _capacitySamples);
    const int room = _capacitySamples - availableSamples();
    if (n > room) {
        n = room;
        static int slot = -1;
        reportRepeated(slot, "addSilentSamples",
                       "AudioRingBuffer::addSilentSamples dropping silent samples to prevent overflow.");
    }
    if (n == 0) {
        return 0;
    }
    const int untilEnd = int(_storage + _storageSamples - _writePos);
    if (n > untilEnd) {
        std::fill_n(_writePos.load(), untilEnd, T(0));
        std::fill_n(_storage, n - untilEnd, T(0));
    } else {
        std::fill_n(_writePos.load(), n, T(0));
    }
    _writePos = wrapPosition(_writePos, n);
    return n;
}

template class AudioRingBuffer<int16_t>;
template class AudioRingBuffer<float>;
