#pragma once

// A percentile over the last N samples, kept sorted with each sample's age beside it.

#include <vector>

#include <QtCore/QtGlobal>

class SlidingPercentile {
public:
    SlidingPercentile(int numSamples, float percentile) : _numSamples(numSamples), _percentile(percentile) {}

    void updatePercentile(qint64 sample);
    qint64 getValueAtPercentile() const { return _samples.empty() ? 0 : _samples[size_t(_index)]; }
    int sampleCount() const { return int(_samples.size()); }

private:
    int _numSamples;
    float _percentile;
    std::vector<qint64> _samples;
    std::vector<int> _ages;
    int _newestAge{0};
    int _index{0};
};
