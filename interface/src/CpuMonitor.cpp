// Processor load of the machine and of the client, sampled every 50 ms as trace counters, and
// the size of the global thread pool.

#include "CpuMonitor.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <unistd.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include <Clock.h>
#include <DependencyManager.h>
#include <ThreadHelpers.h>
#include <TraceCategories.h>
#include <Tracer.h>

#include "InterfaceLogging.h"

namespace {
constexpr int SAMPLE_INTERVAL_MSECS = 50;

void recordCounter(const char* name, const QVariantMap& args) {
    if (traceApp().isDebugEnabled() && DependencyManager::isSet<tracing::Tracer>()) {
        if (auto tracer = DependencyManager::get<tracing::Tracer>()) {
            tracer->traceEvent(traceApp(), name, 'C', QString(), args);
        }
    }
}
} // namespace

QThread* CpuMonitor::startOnce(QObject* owner) {
    static std::atomic<bool> tried{false};
    if (tried.exchange(true) || !traceApp().isDebugEnabled()) {
        return nullptr;
    }
    auto* thread = new QThread(owner);
    thread->setObjectName("cpuMonitorThread");
    QObject::connect(
        thread, &QThread::started, thread,
        [thread] {
            auto* monitor = new CpuMonitor();
            monitor->setProcessorCount(std::max(1, int(sysconf(_SC_NPROCESSORS_ONLN))));
            float ignored;
            monitor->sampleProcess(ignored, ignored);
            monitor->_load.sample();
            setThreadNameForDebugger("CPU Monitor Thread");
            auto* timer = new QTimer();
            timer->setInterval(SAMPLE_INTERVAL_MSECS);
            QObject::connect(timer, &QTimer::timeout, monitor, &CpuMonitor::sample, Qt::DirectConnection);
            QObject::connect(
                thread, &QThread::finished, thread,
                [thread, timer, monitor] {
                    timer->deleteLater();
                    monitor->deleteLater();
                    thread->deleteLater();
                },
                Qt::DirectConnection);
            timer->start();
        },
        Qt::DirectConnection);
    if (auto* application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, thread, &QThread::quit);
    }
    thread->start(QThread::InheritPriority);
    return thread;
}

void CpuMonitor::sample() {
    _load.sample();
    float systemPercent = 0.0f;
    float userPercent = 0.0f;
    if (sampleProcess(systemPercent, userPercent)) {
        recordCounter("cpuProcess", {{"system", systemPercent}, {"user", userPercent}});
    }
    const ProcessorLoadRecord& total = _load.total();
    recordCounter("cpuSystem", {{"system", (total.kernelShare + total.userShare) * 100.0f}});
}

bool CpuMonitor::sampleProcess(float& systemPercent, float& userPercent) {
    QFile file("/proc/self/stat");
    int64_t kernel = 0;
    int64_t user = 0;
    if (!file.open(QIODevice::ReadOnly) || !parseProcessStat(file.readAll(), kernel, user)) {
        return false;
    }
    return sampleProcess(kernel, user, monotonicMicroseconds(), systemPercent, userPercent);
}

bool CpuMonitor::sampleProcess(int64_t kernelTicks, int64_t userTicks, uint64_t nowUsecs, float& systemPercent,
                               float& userPercent) {
    const uint64_t elapsedUsecs = nowUsecs - _lastSampleUsecs;
    const bool first = _lastSampleUsecs == 0;
    // No time between two samples would give non-finite shares: that sample is skipped.
    if (!first && (nowUsecs <= _lastSampleUsecs)) {
        return false;
    }
    static const double ticksPerSecond = double(std::max(1L, sysconf(_SC_CLK_TCK)));
    const double elapsedTicks = double(elapsedUsecs) * ticksPerSecond / 1e6;
    const bool valid = !first && elapsedTicks > 0.0;
    if (valid) {
        systemPercent = float(double(kernelTicks - _lastKernelTicks) / elapsedTicks / _processorCount * 100.0);
        userPercent = float(double(userTicks - _lastUserTicks) / elapsedTicks / _processorCount * 100.0);
    }
    _lastSampleUsecs = nowUsecs;
    _lastKernelTicks = kernelTicks;
    _lastUserTicks = userTicks;
    return valid;
}

int threadPoolSizeFor(int idealThreadCount, int displayPluginReservedThreads) {
    const int reserved = 2 + displayPluginReservedThreads;
    return std::max(2, idealThreadCount - reserved);
}

void updateThreadPoolCount(int displayPluginReservedThreads) {
    const int ideal = QThread::idealThreadCount();
    const int size = threadPoolSizeFor(ideal, displayPluginReservedThreads);
    qCDebug(interfaceapp) << "Ideal Thread Count " << ideal;
    qCDebug(interfaceapp) << "Reserved threads " << 2 + displayPluginReservedThreads;
    qCDebug(interfaceapp) << "Setting thread pool size to " << size;
    QThreadPool::globalInstance()->setMaxThreadCount(size);
}
