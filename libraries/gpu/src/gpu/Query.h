#pragma once

// GPU timer queries, and a ring of four of them that keeps moving averages of GPU and batch time.

#include <array>
#include <atomic>
#include <functional>
#include <string>

#include "Forward.h"

namespace gpu {

class Query : public GPUObjectHolder {
public:
    using Handler = std::function<void(const Query&)>;

    explicit Query(const Handler& returnHandler, const std::string& name = "gpu::query");

    // Nanoseconds.
    uint64_t getGPUElapsedTime() const { return _queryResult; }
    uint64_t getBatchElapsedTime() const { return _usecBatchElapsedTime; }
    const std::string& getName() const { return _name; }

    void triggerReturnHandler(uint64_t queryResult, uint64_t batchElapsedTime);

private:
    Handler _returnHandler;
    std::string _name;
    uint64_t _queryResult{0};
    uint64_t _usecBatchElapsedTime{0};
};

class RangeTimer {
public:
    static constexpr int QUERY_QUEUE_SIZE = 4;

    struct MovingAverage {
        void addSample(double sample);
        double average() const { return _average.load(); }
        int count() const { return _count.load(); }

        float newWeight{0.125f};
        float oldWeight{0.875f};
        std::atomic<int> _count{0};
        std::atomic<double> _average{0.0};
    };

    explicit RangeTimer(const std::string& name);

    void begin(Batch& batch);
    void end(Batch& batch);

    double getGPUAverage() const { return _gpuAverage.average(); }
    double getBatchAverage() const { return _batchAverage.average(); }
    int getHeadIndex() const { return _headIndex; }
    int getTailIndex() const { return _tailIndex; }
    const QueryPointer& getQuery(int index) const { return _timerQueries[size_t(index % QUERY_QUEUE_SIZE)]; }

private:
    std::string _name;
    std::array<QueryPointer, QUERY_QUEUE_SIZE> _timerQueries;
    int _headIndex{-1};
    int _tailIndex{-1};
    MovingAverage _gpuAverage;
    MovingAverage _batchAverage;
};

} // namespace gpu
