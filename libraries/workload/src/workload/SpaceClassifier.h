#pragma once

// The classifier task: installs the views in the space, applies the queued proxy transactions,
// classifies the proxies and keeps the ids of each region.

#include <cstdint>
#include <vector>

#include "Engine.h"
#include "Space.h"
#include "View.h"

namespace workload {

// List 2k: ids that left region k in this update; list 2k + 1: ids that entered it.
using IndexVector = std::vector<int32_t>;
using IndexVectors = std::vector<IndexVector>;

class AssignSpaceViews {
public:
    using Input = Views;
    using JobModel = Job::Model<AssignSpaceViews, task::JobConfig, Input>;
    void configure(const task::JobConfig&) {}
    void run(const WorkloadContextPointer& context, const Input& inputs);
};

class PerformSpaceTransactionConfig : public task::JobConfig {
    Q_OBJECT
Q_SIGNALS:
    void dirty();
};

class PerformSpaceTransaction {
public:
    using JobModel = Job::Model<PerformSpaceTransaction, PerformSpaceTransactionConfig>;
    void configure(const PerformSpaceTransactionConfig&) {}
    void run(const WorkloadContextPointer& context);
};

class RegionTrackerConfig : public task::JobConfig {
    Q_OBJECT
};

class RegionTracker {
public:
    using Config = RegionTrackerConfig;
    using Input = task::JobNoIO;
    using Output = task::VaryingSet2<Space::Changes, IndexVectors>;
    using JobModel = Job::Model<RegionTracker, RegionTrackerConfig, task::JobNoIO, Output>;
    void configure(const RegionTrackerConfig&) {}
    void run(const WorkloadContextPointer& context, Output& outputs);
};

class RegionStateConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(float numR0 READ getNumR0 NOTIFY dirty)
    Q_PROPERTY(float numR1 READ getNumR1 NOTIFY dirty)
    Q_PROPERTY(float numR2 READ getNumR2 NOTIFY dirty)
    Q_PROPERTY(float numR3 READ getNumR3 NOTIFY dirty)
public:
    float getNumR0() const { return float(data.numR0); }
    float getNumR1() const { return float(data.numR1); }
    float getNumR2() const { return float(data.numR2); }
    float getNumR3() const { return float(data.numR3); }
    struct Data {
        uint32_t numR0{0};
        uint32_t numR1{0};
        uint32_t numR2{0};
        uint32_t numR3{0};
    } data;
Q_SIGNALS:
    void dirty();
};

class RegionState {
public:
    using Config = RegionStateConfig;
    using Input = IndexVectors;
    using JobModel = Job::Model<RegionState, RegionStateConfig, Input>;
    void configure(const RegionStateConfig&) {}
    void run(const WorkloadContextPointer& context, const Input& inputs);

    const IndexVector& getState(int region) const { return _state[size_t(region)]; }

private:
    IndexVectors _state{IndexVector(), IndexVector(), IndexVector()};
};

class SpaceClassifierTask {
public:
    using Input = Views;
    using Output = RegionTracker::Output;
    using JobModel = Task::TaskModel<SpaceClassifierTask, task::JobConfig, Input, Output>;
    void build(JobModel& model, const Varying& input, Varying& output);
};

} // namespace workload
