#include "ProfileRange.h"

#include <QtCore/QLoggingCategory>

#include "Tracer.h"

namespace profileRangeDetail {
bool spanRecords(const QLoggingCategory& category) {
    return tracingEnabled() && category.isDebugEnabled();
}
} // namespace profileRangeDetail

ProfileRange::ProfileRange(const QLoggingCategory& category, const QString& name, std::uint32_t argbColor,
                           std::uint64_t payload, const QVariantMap& args)
    : _name(name), _category(&category) {
    // The colour is for profilers that draw ranges; the trace file has no place for it.
    Q_UNUSED(argbColor);
    if (!profileRangeDetail::spanRecords(category)) {
        return;
    }
    QVariantMap spanArgs = args;
    spanArgs.insert(QStringLiteral("nv_payload"), QVariant::fromValue<quint64>(payload));
    if (auto tracer = DependencyManager::get<tracing::Tracer>()) {
        tracer->traceEvent(category, _name, 'B', QString(), spanArgs);
    }
}

ProfileRange::~ProfileRange() {
    if (!profileRangeDetail::spanRecords(*_category)) {
        return;
    }
    if (auto tracer = DependencyManager::get<tracing::Tracer>()) {
        tracer->traceEvent(*_category, _name, 'E');
    }
}
