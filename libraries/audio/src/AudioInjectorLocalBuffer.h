#pragma once

// The local path of an injector: a read-only device over its samples that the audio client reads
// on its own thread, looping when asked.

#include <atomic>

#include <QtCore/QIODevice>

#include "AudioData.h"

class AudioInjectorLocalBuffer : public QIODevice {
    Q_OBJECT
public:
    explicit AudioInjectorLocalBuffer(const AudioDataPointer& audioData);
    ~AudioInjectorLocalBuffer() override;

    bool seek(qint64 pos) override;
    void setLoop(bool loop) { _loop = loop; }
    void setReadOffset(int32_t offset) { _readOffset = offset; }
    int32_t getReadOffset() const { return _readOffset; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    AudioDataPointer _audioData;
    bool _loop{false};
    std::atomic<bool> _stopped{false};
    int32_t _readOffset{0};
};
