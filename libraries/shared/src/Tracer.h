#pragma once

// Records timed events from every thread while switched on, and writes them as a trace-event JSON
// file (gzip-compressed when the name ends in ".gz").

#include <atomic>
#include <cstdint>
#include <vector>

#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include "DependencyManager.h"

class QLoggingCategory;

namespace tracing {

struct TraceRecord {
    QString id;
    QString name;
    char phase{0};
    std::int64_t timestamp{0};
    std::int64_t processId{0};
    std::int64_t threadId{0};
    const QLoggingCategory* category{nullptr};
    QVariantMap args;
    QVariantMap extra;
};

// Microseconds of the monotonic clock that stamps trace events.
std::int64_t traceTimestamp();

class Tracer : public Dependency {
public:
    Tracer() = default;
    ~Tracer() override;

    void startTracing();
    void stopTracing();
    bool isEnabled() const { return _enabled.load(std::memory_order_acquire); }

    void traceEvent(const QLoggingCategory& category, const QString& name, char phase, const QString& id = QString(),
                    const QVariantMap& args = QVariantMap(), const QVariantMap& extra = QVariantMap());
    // The same, stamped by the caller.
    void traceEvent(const QLoggingCategory& category, const QString& name, char phase, std::int64_t timestamp,
                    const QString& id = QString(), const QVariantMap& args = QVariantMap(),
                    const QVariantMap& extra = QVariantMap());

    // Writes what was recorded so far and empties the list; metadata events stay for later traces.
    void writeTrace(const QString& path);

private:
    std::atomic<bool> _enabled{false};
    std::vector<TraceRecord> _events;
    std::vector<TraceRecord> _metadataEvents;
    QMutex _eventsMutex;
};

} // namespace tracing

// True only when a tracer is registered and switched on.
bool tracingEnabled();
