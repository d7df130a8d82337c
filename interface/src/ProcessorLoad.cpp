// Per-processor load from the kernel's cumulative processor times, as shares of each interval.

#include "ProcessorLoad.h"

#include <limits>

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QList>

#include <DependencyManager.h>
#include <TraceCategories.h>
#include <Tracer.h>

namespace {
// Field values are summed, so each must leave room for the others.
constexpr int64_t MAX_FIELD = std::numeric_limits<int64_t>::max() / 16;

bool parseField(const QByteArray& field, int64_t& value) {
    bool ok = false;
    const qulonglong parsed = field.toULongLong(&ok);
    if (!ok || parsed > qulonglong(MAX_FIELD)) {
        return false;
    }
    value = int64_t(parsed);
    return true;
}

// "cpu[N] user nice system idle iowait irq softirq [steal ...]"
bool parseTimes(const QList<QByteArray>& fields, ProcessorTimes& times) {
    if (fields.size() < 8) {
        return false;
    }
    int64_t v[7];
    for (int i = 0; i < 7; ++i) {
        if (!parseField(fields[i + 1], v[i])) {
            return false;
        }
    }
    times.user = v[0] + v[1];
    times.kernel = v[2] + v[5] + v[6];
    times.idle = v[3] + v[4];
    return true;
}

int64_t deltaFrom(int64_t& last, int64_t current) {
    const int64_t delta = last == 0 ? 0 : current - last;
    last = current;
    return delta;
}
} // namespace

bool parseProcStat(const QByteArray& text, ProcessorTimes& total, QVector<ProcessorTimes>& processors) {
    ProcessorTimes parsedTotal;
    bool haveTotal = false;
    QVector<ProcessorTimes> parsed;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith("cpu")) {
            continue;
        }
        const QList<QByteArray> fields = line.simplified().split(' ');
        ProcessorTimes times;
        if (!parseTimes(fields, times)) {
            return false;
        }
        if (fields[0] == "cpu") {
            if (haveTotal) {
                return false;
            }
            parsedTotal = times;
            haveTotal = true;
            continue;
        }
        bool ok = false;
        const int index = fields[0].mid(3).toInt(&ok);
        // Processors are listed in order; a gap means one went offline mid-read or the text is cut.
        if (!ok || index != parsed.size()) {
            return false;
        }
        parsed.push_back(times);
    }
    if (!haveTotal || parsed.isEmpty()) {
        return false;
    }
    total = parsedTotal;
    processors = parsed;
    return true;
}

bool parseProcessStat(const QByteArray& text, int64_t& kernel, int64_t& user) {
    // The command name may hold blanks and parentheses: fields start after the last ')'.
    const int close = text.lastIndexOf(')');
    if (close < 0) {
        return false;
    }
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    // Field 3 of the line (state) is the first here; utime and stime are fields 14 and 15.
    if (fields.size() < 13) {
        return false;
    }
    int64_t parsedUser = 0;
    int64_t parsedKernel = 0;
    if (!parseField(fields[11], parsedUser) || !parseField(fields[12], parsedKernel)) {
        return false;
    }
    user = parsedUser;
    kernel = parsedKernel;
    return true;
}

void ProcessorLoadRecord::update(const ProcessorTimes& times) {
    kernelDelta = deltaFrom(lastKernel, times.kernel);
    userDelta = deltaFrom(lastUser, times.user);
    idleDelta = deltaFrom(lastIdle, times.idle);
    const int64_t sum = kernelDelta + userDelta + idleDelta;
    if (sum != 0) {
        kernelShare = float(kernelDelta) / float(sum);
        userShare = float(userDelta) / float(sum);
    } else {
        kernelShare = 0.0f;
        userShare = 0.0f;
    }
}

bool ProcessorLoadSampler::sample() {
    QFile file("/proc/stat");
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    return sample(file.readAll());
}

bool ProcessorLoadSampler::sample(const QByteArray& procStat) {
    ProcessorTimes total;
    QVector<ProcessorTimes> processors;
    if (!parseProcStat(procStat, total, processors)) {
        return false;
    }
    // Processors that come online later join with fresh records.
    while (_processors.size() < processors.size()) {
        _processors.push_back({QStringLiteral("cpu.%1").arg(_processors.size())});
    }
    for (int i = 0; i < processors.size(); ++i) {
        _processors[i].update(processors[i]);
    }
    _total.update(total);

    if (traceApp().isDebugEnabled() && DependencyManager::isSet<tracing::Tracer>()) {
        if (auto tracer = DependencyManager::get<tracing::Tracer>()) {
            for (int i = 0; i < processors.size(); ++i) {
                tracer->traceEvent(traceApp(), _processors[i].name, 'C', QString(),
                                   {{"kernel", _processors[i].kernelShare}, {"user", _processors[i].userShare}});
            }
            tracer->traceEvent(traceApp(), _total.name, 'C', QString(),
                               {{"kernel", _total.kernelShare}, {"user", _total.userShare}});
        }
    }
    return true;
}
