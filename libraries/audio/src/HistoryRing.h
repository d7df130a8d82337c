#pragma once

// The last N values of a series, newest first when walked.

#include <vector>

template <typename T>
class HistoryRing {
public:
    explicit HistoryRing(int capacity) : _slots(size_t(capacity + 1)), _capacity(capacity) {}

    void add(const T& value) {
        _newest = (_newest + 1) % (_capacity + 1);
        _slots[size_t(_newest)] = value;
        if (_count < _capacity) {
            ++_count;
        }
    }
    void clear() {
        _newest = 0;
        _count = 0;
    }
    int count() const { return _count; }
    int capacity() const { return _capacity; }
    bool isFull() const { return _count == _capacity; }
    // 0 is the newest entry, count() - 1 the oldest held.
    const T& at(int age) const { return _slots[size_t((_newest - age + 2 * (_capacity + 1)) % (_capacity + 1))]; }

private:
    std::vector<T> _slots;
    int _capacity;
    int _newest{0};
    int _count{0};
};
