#pragma once

// Sliding minimum (or maximum) of the last N gains smoothed by two moving averages: gain changes
// that arrive fully formed when the matching sample leaves an N-frame delay line.

#include <algorithm>
#include <cstdint>

template <int N>
struct PeakFilterLengths;
template <>
struct PeakFilterLengths<16> {
    static constexpr int L1 = 7, L2 = 10, WEIGHT = 61356675;
};
template <>
struct PeakFilterLengths<32> {
    static constexpr int L1 = 14, L2 = 19, WEIGHT = 16146493;
};
template <>
struct PeakFilterLengths<64> {
    static constexpr int L1 = 27, L2 = 38, WEIGHT = 4186127;
};
template <>
struct PeakFilterLengths<128> {
    static constexpr int L1 = 53, L2 = 76, WEIGHT = 1066277;
};
template <>
struct PeakFilterLengths<256> {
    static constexpr int L1 = 106, L2 = 151, WEIGHT = 268334;
};

template <int N, bool Maximum = false>
class PeakFilter {
    static constexpr int L1 = PeakFilterLengths<N>::L1;
    static constexpr int L2 = PeakFilterLengths<N>::L2;
    static constexpr int64_t WEIGHT = PeakFilterLengths<N>::WEIGHT;
    static_assert(L1 + L2 - 1 == N, "the two averages span the window");

public:
    explicit PeakFilter(int32_t prefill) {
        std::fill(std::begin(_tree), std::end(_tree), Maximum ? INT32_MIN : INT32_MAX);
        for (int i = 0; i < N - 1; ++i) {
            process(prefill);
        }
    }

    int32_t process(int32_t gain) {
        // Tree of N leaves (N..2N-1) over the window; each inner node holds the extreme of its children.
        int node = N + _leaf;
        _tree[node] = gain;
        for (node >>= 1; node >= 1; node >>= 1) {
            const int32_t a = _tree[2 * node], b = _tree[2 * node + 1];
            _tree[node] = Maximum ? std::max(a, b) : std::min(a, b);
        }
        _leaf = (_leaf + 1) % N;
        const int32_t extreme = _tree[1];

        // Running sums wrap by design: only their differences over a window matter.
        _sum1 += uint32_t((int64_t(extreme) * WEIGHT) >> 32);
        const uint32_t oldSum1 = _history1[_index1];
        _history1[_index1] = _sum1;
        _index1 = (_index1 + 1) % L1;
        _sum2 += _sum1 - oldSum1;
        const uint32_t oldSum2 = _history2[_index2];
        _history2[_index2] = _sum2;
        _index2 = (_index2 + 1) % L2;
        return int32_t(_sum2 - oldSum2);
    }

private:
    int32_t _tree[2 * N];
    int _leaf{0};
    uint32_t _history1[L1]{};
    uint32_t _history2[L2]{};
    int _index1{0};
    int _index2{0};
    uint32_t _sum1{0};
    uint32_t _sum2{0};
};
