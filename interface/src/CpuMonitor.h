#pragma once

// Processor load of the machine and of the client, sampled every 50 ms as trace counters, and
// the size of the global thread pool.

#include <cstdint>

#include <QtCore/QObject>

#include "ProcessorLoad.h"

class QThread;

// Lives on its own thread once started; samples only while "trace.app" debug output is on.
class CpuMonitor : public QObject {
    Q_OBJECT
public:
    // Starts the monitor thread, child of `owner`, at most once per process and only when
    // "trace.app" debug output is on at the first call. Returns the thread, or null.
    static QThread* startOnce(QObject* owner);

    // Process load since the previous call, in percent of all processors' time; false when no
    // time has passed (nothing is recorded then) or /proc can't be read.
    bool sampleProcess(float& systemPercent, float& userPercent);
    // The same from given times (ticks of the process, microseconds of the clock).
    bool sampleProcess(int64_t kernelTicks, int64_t userTicks, uint64_t nowUsecs, float& systemPercent,
                       float& userPercent);

    void setProcessorCount(int count) { _processorCount = count; }

public Q_SLOTS:
    void sample();

private:
    ProcessorLoadSampler _load;
    int _processorCount{1};
    uint64_t _lastSampleUsecs{0};
    int64_t _lastKernelTicks{0};
    int64_t _lastUserTicks{0};
};

// Threads left for the global pool: the ideal count less two for the client's own threads and
// those the display plug-in keeps for itself, but never fewer than two.
int threadPoolSizeFor(int idealThreadCount, int displayPluginReservedThreads);
// Sizes the global thread pool for the active display plug-in and logs the choice.
void updateThreadPoolCount(int displayPluginReservedThreads);
