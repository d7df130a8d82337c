#include "AudioInjectorLocalBuffer.h"

#include <algorithm>
#include <cstring>

AudioInjectorLocalBuffer::AudioInjectorLocalBuffer(const AudioDataPointer& audioData) : _audioData(audioData) {}

AudioInjectorLocalBuffer::~AudioInjectorLocalBuffer() {
    _stopped = true;
    close();
    _audioData.reset();
}

bool AudioInjectorLocalBuffer::seek(qint64 pos) {
    return !_stopped && QIODevice::seek(pos);
}

qint64 AudioInjectorLocalBuffer::readData(char* data, qint64 maxSize) {
    if (_stopped || !_audioData || maxSize <= 0) {
        return 0;
    }
    const qint64 byteCount = qint64(_audioData->getNumSamples()) * 2;
    const char* samples = reinterpret_cast<const char*>(_audioData->data());
    if (byteCount <= 0) {
        return 0;
    }
    // An offset set from outside may lie past the end; read from the start of the block then.
    if (_readOffset < 0 || _readOffset > byteCount) {
        _readOffset = 0;
    }
    qint64 copied = std::min(byteCount - _readOffset, maxSize);
    std::memcpy(data, samples + _readOffset, size_t(copied));
    if (_loop && copied < maxSize) {
        qint64 piece = 0;
        while (copied < maxSize) {
            piece = std::min(byteCount, maxSize - copied);
            std::memcpy(data + copied, samples, size_t(piece));
            copied += piece;
        }
        _readOffset = int32_t(piece);
    } else {
        _readOffset += int32_t(copied);
    }
    if (_loop && _readOffset == byteCount) {
        _readOffset = 0;
    }
    return copied;
}

qint64 AudioInjectorLocalBuffer::writeData(const char*, qint64) {
    return 0;
}
