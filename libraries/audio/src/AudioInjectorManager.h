#pragma once

// Makes every audio injector and runs all of them on one thread that sleeps until the earliest one
// owes its next 10 ms frame.

#include <atomic>
#include <deque>
#include <queue>
#include <unordered_set>
#include <vector>

#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QWaitCondition>

#include <DependencyManager.h>

#include "AudioInjector.h"

class AudioInjectorManager : public QObject, public Dependency {
    Q_OBJECT
public:
    static constexpr int MAX_INJECTORS = 40;
    // Longest pitch-shifted copy made for one sound: ten minutes at 24000 Hz.
    static constexpr int64_t MAX_SHIFTED_FRAMES = int64_t(10) * 60 * 24000;

    AudioInjectorManager();
    ~AudioInjectorManager() override;

    // Null while shutting down or without samples. fireAndForget is accepted and ignored.
    AudioInjectorPointer playSound(const SharedSoundPointer& sound, const AudioInjectorOptions& options,
                                   bool fireAndForget = false);
    AudioInjectorPointer playSound(const AudioDataPointer& audioData, const AudioInjectorOptions& options,
                                   bool fireAndForget = false);
    // Takes the injector into the schedule, due now; false at the limit or while shutting down.
    bool threadInjector(const AudioInjectorPointer& injector);
    int injectorCount() const;
    QThread* injectorThread() const { return _thread; }

public Q_SLOTS:
    void setOptionsAndRestart(const AudioInjectorPointer& injector, const AudioInjectorOptions& options);
    void restart(const AudioInjectorPointer& injector);
    void setOptions(const AudioInjectorPointer& injector, const AudioInjectorOptions& options);
    AudioInjectorOptions getOptions(const AudioInjectorPointer& injector);
    float getLoudness(const AudioInjectorPointer& injector);
    bool isPlaying(const AudioInjectorPointer& injector);
    void stop(const AudioInjectorPointer& injector);

private Q_SLOTS:
    void run();

private:
    struct Entry {
        int64_t due;
        AudioInjectorPointer injector;
    };
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const { return a.due > b.due; }
    };

    AudioInjectorPointer startInjector(AudioInjector* injector);
    // Runs the call on the injector thread: at once when already there, otherwise queued, waking
    // the loop so that it does not sleep past it.
    template <typename Call>
    void onInjectorThread(Call call);
    void wake();

    QThread* _thread;
    std::atomic<bool> _stopping{false};
    std::priority_queue<Entry, std::deque<Entry>, Later> _schedule;
    // What the schedule holds, each once: an injector stopped and restarted before the loop dropped
    // it keeps its entry rather than gaining a second one (twice the frames, two stops).
    std::unordered_set<const AudioInjector*> _scheduled;
    mutable QMutex _scheduleMutex;
    QWaitCondition _wakeCondition;
    // Set with the mutex held by every wake, cleared by the loop before it sleeps: a wake that
    // comes while the loop is between passes is never lost.
    bool _wakePending{false};
};
