#include "AudioInjectorManager.h"

#include <cmath>
#include <vector>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>

#include <Clock.h>
#include <ThreadHelpers.h>

#include "AudioLogging.h"
#include "AudioResampler.h"

namespace {

constexpr unsigned long IDLE_WAIT_MS = 10;

const char* const SHUTTING_DOWN = "AudioInjectorManager::threadInjector asked to thread injector but is shutting down.";

// Scheduling runs on the monotonic clock: a step of the wall clock must not stall every sound.
int64_t nowUsecs() {
    return int64_t(monotonicMicroseconds());
}

// Other callers than scripts may hand in anything; the injector does integer arithmetic on these.
AudioInjectorOptions sanitized(AudioInjectorOptions options) {
    if (!std::isfinite(options.pitch)) {
        options.pitch = 1.0f;
    }
    if (!std::isfinite(options.secondOffset) || options.secondOffset < 0.0f) {
        options.secondOffset = 0.0f;
    }
    if (!std::isfinite(options.volume)) {
        options.volume = 1.0f;
    }
    return options;
}

AudioDataPointer pitchShifted(const AudioDataPointer& audioData, float pitch) {
    const float clamped = std::min(std::max(pitch, 0.0625f), 16.0f);
    const int outputRate = int(std::lround(24000.0f / clamped));
    const int channels = int(audioData->getNumChannels());
    if (channels < 1 || channels > AudioResampler::MAX_CHANNELS) {
        return audioData;
    }
    AudioResampler resampler(AudioData::SAMPLE_RATE, outputRate, channels, 1);
    const int inputFrames = int(audioData->getNumSamples() / uint32_t(channels));
    int64_t outputFrames = resampler.outputFramesFor(inputFrames);
    int usedInputFrames = inputFrames;
    if (outputFrames > AudioInjectorManager::MAX_SHIFTED_FRAMES) {
        // A slowed-down long sound would otherwise take gigabytes: keep its first ten minutes.
        usedInputFrames = resampler.inputFramesFor(int(AudioInjectorManager::MAX_SHIFTED_FRAMES));
        outputFrames = resampler.outputFramesFor(usedInputFrames);
    }
    std::vector<int16_t> shifted(size_t(outputFrames) * size_t(channels), 0);
    resampler.convert(audioData->data(), shifted.data(), usedInputFrames);
    return AudioData::create(uint32_t(shifted.size()), uint32_t(channels), shifted.data());
}

} // namespace

AudioInjectorManager::AudioInjectorManager() : _thread(new QThread) {
    qRegisterMetaType<AudioInjectorPointer>("AudioInjectorPointer");
    qRegisterMetaType<AudioInjectorOptions>("AudioInjectorOptions");
    _thread->setObjectName("Audio Injector Thread");
    connect(
        _thread, &QThread::started, this,
        [this] {
            setThreadNameForDebugger("AudioInjectorManager");
            run();
        },
        Qt::DirectConnection);
    moveToThread(_thread);
    _thread->start();
}

AudioInjectorManager::~AudioInjectorManager() {
    _stopping = true;
    {
        QMutexLocker locker(&_scheduleMutex);
        while (!_schedule.empty()) {
            AudioInjectorPointer injector = _schedule.top().injector;
            _schedule.pop();
            if (injector) {
                injector->finish();
            }
        }
        _scheduled.clear();
    }
    wake();
    _thread->quit();
    _thread->wait();
    delete _thread;
}

AudioInjectorPointer AudioInjectorManager::playSound(const SharedSoundPointer& sound,
                                                     const AudioInjectorOptions& options, bool fireAndForget) {
    if (_stopping) {
        qCDebug(audio) << SHUTTING_DOWN;
        return {};
    }
    const AudioDataPointer audioData = sound ? sound->getAudioData() : AudioDataPointer();
    if (!audioData) {
        return {};
    }
    const AudioInjectorOptions safe = sanitized(options);
    if (safe.pitch == 1.0f) {
        return startInjector(new AudioInjector(sound, safe));
    }
    return playSound(audioData, safe, fireAndForget);
}

AudioInjectorPointer AudioInjectorManager::playSound(const AudioDataPointer& audioData,
                                                     const AudioInjectorOptions& options, bool) {
    if (_stopping) {
        qCDebug(audio) << SHUTTING_DOWN;
        return {};
    }
    if (!audioData) {
        return {};
    }
    const AudioInjectorOptions safe = sanitized(options);
    if (safe.pitch == 1.0f || audioData->getNumSamples() == 0) {
        return startInjector(new AudioInjector(audioData, safe));
    }
    return startInjector(new AudioInjector(pitchShifted(audioData, safe.pitch), safe));
}

AudioInjectorPointer AudioInjectorManager::startInjector(AudioInjector* made) {
    // The last holder may be the audio client's mix on a pool thread, with a queued call still
    // waiting for the injector on its own thread: it is deleted there, unless that thread is gone.
    AudioInjectorPointer injector(made, [](AudioInjector* injector) {
        QThread* home = injector->thread();
        if (!home || home == QThread::currentThread() || !home->isRunning()) {
            delete injector;
        } else {
            injector->deleteLater();
        }
    });
    injector->moveToThread(_thread);
    injector->inject([this](const AudioInjectorPointer& scheduled) { return threadInjector(scheduled); });
    return injector;
}

bool AudioInjectorManager::threadInjector(const AudioInjectorPointer& injector) {
    if (_stopping) {
        qCDebug(audio) << SHUTTING_DOWN;
        return false;
    }
    QMutexLocker locker(&_scheduleMutex);
    if (_scheduled.count(injector.data()) != 0) {
        // Its entry is still due: it plays on from there.
        _wakePending = true;
        _wakeCondition.wakeAll();
        return true;
    }
    if (int(_schedule.size()) >= MAX_INJECTORS) {
        qCDebug(audio) << "AudioInjectorManager::threadInjector could not thread AudioInjector - at max of"
                       << MAX_INJECTORS << "current audio injectors.";
        return false;
    }
    _schedule.push({nowUsecs(), injector});
    _scheduled.insert(injector.data());
    _wakePending = true;
    _wakeCondition.wakeAll();
    return true;
}

int AudioInjectorManager::injectorCount() const {
    QMutexLocker locker(&_scheduleMutex);
    return int(_schedule.size());
}

void AudioInjectorManager::wake() {
    QMutexLocker locker(&_scheduleMutex);
    _wakePending = true;
    _wakeCondition.wakeAll();
}

template <typename Call>
void AudioInjectorManager::onInjectorThread(Call call) {
    if (QThread::currentThread() == _thread) {
        call();
        return;
    }
    QMetaObject::invokeMethod(this, call, Qt::QueuedConnection);
    wake();
}

void AudioInjectorManager::setOptionsAndRestart(const AudioInjectorPointer& injector,
                                                const AudioInjectorOptions& options) {
    if (!injector) {
        return;
    }
    onInjectorThread([this, injector, options] {
        injector->setOptions(options);
        injector->restart([this](const AudioInjectorPointer& scheduled) { return threadInjector(scheduled); });
    });
}

void AudioInjectorManager::restart(const AudioInjectorPointer& injector) {
    if (!injector) {
        return;
    }
    onInjectorThread([this, injector] {
        injector->restart([this](const AudioInjectorPointer& scheduled) { return threadInjector(scheduled); });
    });
}

void AudioInjectorManager::setOptions(const AudioInjectorPointer& injector, const AudioInjectorOptions& options) {
    if (!injector) {
        return;
    }
    onInjectorThread([injector, options] { injector->setOptions(options); });
}

AudioInjectorOptions AudioInjectorManager::getOptions(const AudioInjectorPointer& injector) {
    return injector ? injector->getOptions() : AudioInjectorOptions();
}

float AudioInjectorManager::getLoudness(const AudioInjectorPointer& injector) {
    return injector ? injector->getLoudness() : 0.0f;
}

bool AudioInjectorManager::isPlaying(const AudioInjectorPointer& injector) {
    return injector && injector->isPlaying();
}

void AudioInjectorManager::stop(const AudioInjectorPointer& injector) {
    if (!injector) {
        return;
    }
    onInjectorThread([injector] { injector->finish(); });
}

void AudioInjectorManager::run() {
    while (!_stopping) {
        {
            QMutexLocker locker(&_scheduleMutex);
            if (!_wakePending) {
                if (_schedule.empty()) {
                    // Others post to this thread without waking the loop (the audio client's end of
                    // a local sound, deferred deletes): an idle loop still looks every 10 ms.
                    _wakeCondition.wait(&_scheduleMutex, IDLE_WAIT_MS);
                } else {
                    const int64_t wait = _schedule.top().due - nowUsecs();
                    if (wait > 0) {
                        QDeadlineTimer deadline(Qt::PreciseTimer);
                        deadline.setPreciseRemainingTime(0, wait * 1000, Qt::PreciseTimer);
                        _wakeCondition.wait(&_scheduleMutex, deadline);
                    }
                }
            }
            _wakePending = false;
            std::vector<Entry> keep;
            keep.reserve(_schedule.size());
            while (!_schedule.empty() && !_stopping && nowUsecs() >= _schedule.top().due) {
                AudioInjectorPointer injector = _schedule.top().injector;
                _schedule.pop();
                if (!injector) {
                    _scheduled.erase(nullptr);
                    continue;
                }
                const int64_t next = injector->injectNextFrame();
                if (next < 0 || injector->stateHas(AudioInjector::Finished)) {
                    injector->sendStopInjectorPacket();
                    _scheduled.erase(injector.data());
                } else {
                    keep.push_back({nowUsecs() + next, injector});
                }
            }
            for (auto it = keep.rbegin(); it != keep.rend(); ++it) {
                _schedule.push(std::move(*it));
            }
        }
        // Polling the event dispatcher on every pass costs more than the frames themselves.
        if (pendingEventCount(_thread) != 0) {
            QCoreApplication::processEvents();
            // Outside an event loop deferred deletes (the injectors' local devices) wait for this.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}
