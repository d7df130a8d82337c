#include "Query.h"

#include "Batch.h"

namespace gpu {

Query::Query(const Handler& returnHandler, const std::string& name) : _returnHandler(returnHandler), _name(name) {}

void Query::triggerReturnHandler(uint64_t queryResult, uint64_t batchElapsedTime) {
    _queryResult = queryResult;
    _usecBatchElapsedTime = batchElapsedTime;
    if (_returnHandler) {
        _returnHandler(*this);
    }
}

void RangeTimer::MovingAverage::addSample(double sample) {
    if (_count.load() == 0) {
        _average = sample;
    } else {
        _average = double(oldWeight) * _average.load() + double(newWeight) * sample;
    }
    ++_count;
}

RangeTimer::RangeTimer(const std::string& name) : _name(name) {
    for (auto& query : _timerQueries) {
        query = std::make_shared<Query>(
            [this](const Query& result) {
                ++_tailIndex;
                _gpuAverage.addSample(double(result.getGPUElapsedTime()) / 1e6);
                _batchAverage.addSample(double(result.getBatchElapsedTime()) / 1e6);
            },
            _name);
    }
}

void RangeTimer::begin(Batch& batch) {
    ++_headIndex;
    batch.beginQuery(_timerQueries[size_t(_headIndex % QUERY_QUEUE_SIZE)]);
}

void RangeTimer::end(Batch& batch) {
    if (_headIndex < 0) {
        return;
    }
    batch.endQuery(_timerQueries[size_t(_headIndex % QUERY_QUEUE_SIZE)]);
    if (_tailIndex < 0) {
        _tailIndex = _headIndex;
    } else if (_tailIndex != _headIndex) {
        batch.getQuery(_timerQueries[size_t(_tailIndex % QUERY_QUEUE_SIZE)]);
    }
}

} // namespace gpu
