// Replaces the oldest sample in place and bubbles it to its sorted position.

#include "SlidingPercentile.h"

#include <utility>

void SlidingPercentile::updatePercentile(qint64 sample) {
    size_t at = 0;
    if (int(_samples.size()) < _numSamples) {
        _samples.push_back(sample);
        _ages.push_back(_newestAge);
        at = _samples.size() - 1;
        _index = int(float(_samples.size() - 1) * _percentile + 0.5f);
    } else {
        while (at < _ages.size() && _ages[at] != _newestAge) {
            ++at;
        }
        _samples[at] = sample;
    }
    _newestAge = (_newestAge == _numSamples - 1) ? 0 : _newestAge + 1;

    while (at + 1 < _samples.size() && _samples[at + 1] < _samples[at]) {
        std::swap(_samples[at], _samples[at + 1]);
        std::swap(_ages[at], _ages[at + 1]);
        ++at;
    }
    while (at > 0 && _samples[at - 1] > _samples[at]) {
        std::swap(_samples[at], _samples[at - 1]);
        std::swap(_ages[at], _ages[at - 1]);
        --at;
    }
}
