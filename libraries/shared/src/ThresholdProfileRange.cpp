#include "ThresholdProfileRange.h"

#include <QtCore/QLoggingCategory>

#include "Tracer.h"

ThresholdProfileRange::ThresholdProfileRange(const QLoggingCategory& category, const QString& name,
                                             std::uint32_t thresholdMilliseconds)
    : _name(name), _category(&category), _start(tracing::traceTimestamp()),
      _threshold(static_cast<std::int64_t>(thresholdMilliseconds) * 1000) {}

ThresholdProfileRange::~ThresholdProfileRange() {
    if (!tracingEnabled() || !_category->isDebugEnabled()) {
        return;
    }
    const std::int64_t end = tracing::traceTimestamp();
    if (end - _start < _threshold) {
        return;
    }
    if (auto tracer = DependencyManager::get<tracing::Tracer>()) {
        tracer->traceEvent(*_category, _name, 'B', _start);
        tracer->traceEvent(*_category, _name, 'E', end);
    }
}
