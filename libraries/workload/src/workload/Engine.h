#pragma once

// The workload flavour of the job engine: a context that hands the space to every job.

#include <memory>

#include "task/Task.h"

class QLoggingCategory;

namespace workload {

class Space;

class WorkloadContext : public task::JobContext {
public:
    WorkloadContext() = default;
    explicit WorkloadContext(const std::shared_ptr<Space>& space) : _space(space) {}
    std::shared_ptr<Space> _space;
};
using WorkloadContextPointer = std::shared_ptr<WorkloadContext>;

struct WorkloadTimeProfiler {
    static const QLoggingCategory& category();
};

TASK_DECLARE_TYPES(WorkloadContext, WorkloadTimeProfiler);

using Engine = task::Engine<WorkloadContext, WorkloadTimeProfiler>;

} // namespace workload
