#include "Engine.h"

#include "TraceCategories.h"

namespace workload {

const QLoggingCategory& WorkloadTimeProfiler::category() {
    return traceWorkload();
}

} // namespace workload
