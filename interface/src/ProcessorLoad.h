#pragma once

// Per-processor load from the kernel's cumulative processor times, as shares of each interval.

#include <cstdint>

#include <QtCore/QString>
#include <QtCore/QVector>

class QByteArray;

// Cumulative times of one processor line of /proc/stat, in the kernel's clock ticks.
struct ProcessorTimes {
    int64_t kernel{0}; // system + irq + softirq
    int64_t user{0};   // user + nice
    int64_t idle{0};   // idle + iowait; steal counts as none of the three
};

// Reads the "cpu" total and the "cpuN" lines of /proc/stat text. False, leaving the outputs
// alone, for a truncated line, a missing or repeated processor index, or a number that does not
// fit: such a sample is skipped.
bool parseProcStat(const QByteArray& text, ProcessorTimes& total, QVector<ProcessorTimes>& processors);

// Kernel and user time of the running process from /proc/self/stat text, in clock ticks.
bool parseProcessStat(const QByteArray& text, int64_t& kernel, int64_t& user);

struct ProcessorLoadRecord {
    QString name;
    int64_t lastKernel{0}, kernelDelta{0};
    int64_t lastUser{0}, userDelta{0};
    int64_t lastIdle{0}, idleDelta{0};
    float kernelShare{0.0f};
    float userShare{0.0f};

    void update(const ProcessorTimes& times);
};

// The records "cpu.0", "cpu.1" ... and "cpu.total", updated by each sample; touched by one thread.
class ProcessorLoadSampler {
public:
    // Reads /proc/stat, updates every record and emits each as a "trace.app" counter event.
    // False when the sample was skipped.
    bool sample();
    // The same from given text (tests, fuzzing).
    bool sample(const QByteArray& procStat);

    const QVector<ProcessorLoadRecord>& processors() const { return _processors; }
    const ProcessorLoadRecord& total() const { return _total; }

private:
    QVector<ProcessorLoadRecord> _processors;
    ProcessorLoadRecord _total{QStringLiteral("cpu.total")};
};
