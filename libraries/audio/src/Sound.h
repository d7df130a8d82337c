#pragma once

// A downloadable sound: fetched through the resource framework and decoded once, on a pool
// thread, into one immutable block that every player shares.

#include <QtCore/QMutex>

#include "AudioData.h"
#include "SoundSource.h"

class Sound : public SoundSource {
    Q_OBJECT
public:
    // Decoding failures as they appear in the log; the resource itself fails with 299.
    static constexpr int ERROR_UNREADABLE = 300;
    static constexpr int ERROR_GONE = 301;
    static constexpr int FAILED_NETWORK_ERROR = 299;

    explicit Sound(const QUrl& url);
    // Shares the other sound's decoded block.
    Sound(const Sound& other);

    QString getType() const override { return "Sound"; }
    // Safe from any thread: the block, once stored, is never changed, only replaced.
    AudioDataPointer getAudioData() const;
    bool isReady() const { return !getAudioData().isNull(); }
    float getDuration() const;

Q_SIGNALS:
    void ready();

protected Q_SLOTS:
    void soundProcessSuccess(AudioDataPointer audioData);
    void soundProcessError(int error, QString str);

protected:
    void downloadFinished(const QByteArray& data) override;

private:
    mutable QMutex _audioDataLock;
    AudioDataPointer _audioData;
};

using SharedSoundPointer = QSharedPointer<Sound>;
