#include "Sound.h"

#include <QtCore/QThreadPool>

#include "AudioLogging.h"
#include "SoundProcessor.h"

Sound::Sound(const QUrl& url) : SoundSource(url) {}

Sound::Sound(const Sound& other) : SoundSource(other), _audioData(other.getAudioData()) {}

AudioDataPointer Sound::getAudioData() const {
    QMutexLocker locker(&_audioDataLock);
    return _audioData;
}

float Sound::getDuration() const {
    const AudioDataPointer data = getAudioData();
    return data ? data->getDuration() : 0.0f;
}

void Sound::downloadFinished(const QByteArray& data) {
    const QSharedPointer<Resource> self = _self.toStrongRef();
    if (!self) {
        soundProcessError(ERROR_GONE, "Sound object has gone out of scope");
        return;
    }
    auto* processor = new SoundProcessor(self.staticCast<SoundSource>(), data);
    connect(processor, &SoundProcessor::onSuccess, this, &Sound::soundProcessSuccess);
    connect(processor, &SoundProcessor::onError, this, &Sound::soundProcessError);
    QThreadPool::globalInstance()->start(processor);
}

void Sound::soundProcessSuccess(AudioDataPointer audioData) {
    qCDebug(audio) << "Setting ready state for sound file" << _url.fileName();
    {
        QMutexLocker locker(&_audioDataLock);
        _audioData = audioData;
    }
    finishedLoading(true);
    emit ready();
}

void Sound::soundProcessError(int error, QString str) {
    qCCritical(audio) << "Failed to process sound file: code =" << error << str;
    emit failed(QNetworkReply::NetworkError(FAILED_NETWORK_ERROR));
    finishedLoading(false);
}
