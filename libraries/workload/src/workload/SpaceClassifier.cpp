#include "SpaceClassifier.h"

namespace workload {

void AssignSpaceViews::run(const WorkloadContextPointer& context, const Input& inputs) {
    if (context->_space) {
        context->_space->setViews(inputs);
    }
}

void PerformSpaceTransaction::run(const WorkloadContextPointer& context) {
    if (context->_space) {
        context->_space->enqueueFrame();
        context->_space->processTransactionQueue();
    }
}

void RegionTracker::run(const WorkloadContextPointer& context, Output& outputs) {
    auto& changes = outputs.edit<0>();
    auto& lists = outputs.edit<1>();
    changes.clear();
    lists.clear();
    if (!context->_space) {
        return;
    }
    context->_space->classifyProxies(changes);
    lists.assign(2 * Region::NUM_VIEW_REGIONS, IndexVector());
    for (const auto& change : changes) {
        if (change.prevRegion < Region::OUTSIDE) {
            lists[2 * change.prevRegion].push_back(int32_t(change.proxyId));
        }
        if (change.region < Region::OUTSIDE) {
            lists[2 * change.region + 1].push_back(int32_t(change.proxyId));
        }
    }
}

void RegionState::run(const WorkloadContextPointer& context, const Input& inputs) {
    static const IndexVector none;
    // A tracker without a space leaves no lists: read them as empty.
    const auto list = [&inputs](size_t i) -> const IndexVector& { return i < inputs.size() ? inputs[i] : none; };
    for (size_t k = 0; k < Region::NUM_VIEW_REGIONS; ++k) {
        const auto& left = list(2 * k);
        const auto& entered = list(2 * k + 1);
        if (left.empty() && entered.empty()) {
            continue;
        }
        auto& state = _state[k];
        if (state.empty()) {
            state = entered;
            continue;
        }
        IndexVector merged;
        merged.reserve(state.size() + entered.size());
        auto in = entered.begin();
        auto out = left.begin();
        for (const auto id : state) {
            while (in != entered.end() && *in < id) {
                merged.push_back(*in++);
            }
            // Skipping left ids that were never listed keeps one stray id from pinning the rest.
            while (out != left.end() && *out < id) {
                ++out;
            }
            if (out != left.end() && *out == id) {
                ++out;
            } else {
                merged.push_back(id);
            }
        }
        merged.insert(merged.end(), in, entered.end());
        state.swap(merged);
    }
    if (auto* config = static_cast<RegionStateConfig*>(context->jobConfig.get())) {
        {
            auto lock = config->lockValues();
            config->data.numR0 = 0;
            config->data.numR1 = uint32_t(_state[0].size());
            config->data.numR2 = uint32_t(_state[1].size());
            config->data.numR3 = uint32_t(_state[2].size());
        }
        Q_EMIT config->dirty();
    }
}

void SpaceClassifierTask::build(JobModel& model, const Varying& input, Varying& output) {
    model.addJob<AssignSpaceViews>("assignSpaceViews", input);
    model.addJob<PerformSpaceTransaction>("updateSpace");
    const auto tracked = model.addJob<RegionTracker>("regionTracker");
    model.addJob<RegionState>("regionState", tracked[1]);
    output = tracked;
}

} // namespace workload
