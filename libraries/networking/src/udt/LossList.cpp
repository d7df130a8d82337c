#include "LossList.h"

#include <algorithm>

using namespace udt;

void LossList::append(SequenceNumber seq) {
    if (!_lossList.empty() && _lossList.back().second == seq - 1) {
        _lossList.back().second = seq;
    } else {
        _lossList.emplace_back(seq, seq);
    }
    ++_length;
}

void LossList::append(SequenceNumber start, SequenceNumber end) {
    if (!_lossList.empty() && _lossList.back().second == start - 1) {
        _lossList.back().second = end;
    } else {
        _lossList.emplace_back(start, end);
    }
    _length += sequenceLength(start, end);
}

void LossList::insert(SequenceNumber start, SequenceNumber end) {
    auto it =
        std::find_if(_lossList.begin(), _lossList.end(),
                     [&start](const std::pair<SequenceNumber, SequenceNumber>& pair) { return start <= pair.second; });
    if (it == _lossList.end() || end < it->first) {
        _lossList.insert(it, {start, end});
        _length += sequenceLength(start, end);
        return;
    }
    // Merge into the range found and absorb every range that touches or overlaps the result; the
    // merged range is counted afresh, so nothing is counted twice.
    _length -= sequenceLength(it->first, it->second);
    if (start < it->first) {
        it->first = start;
    }
    if (end > it->second) {
        it->second = end;
    }
    auto next = std::next(it);
    while (next != _lossList.end() && next->first <= it->second + 1) {
        _length -= sequenceLength(next->first, next->second);
        if (next->second > it->second) {
            it->second = next->second;
        }
        next = _lossList.erase(next);
    }
    _length += sequenceLength(it->first, it->second);
}

bool LossList::remove(SequenceNumber seq) {
    auto it =
        std::find_if(_lossList.begin(), _lossList.end(), [&seq](const std::pair<SequenceNumber, SequenceNumber>& pair) {
            return pair.first <= seq && seq <= pair.second;
        });
    if (it == _lossList.end()) {
        return false;
    }
    if (it->first == it->second) {
        _lossList.erase(it);
    } else if (seq == it->first) {
        ++it->first;
    } else if (seq == it->second) {
        --it->second;
    } else {
        const auto tail = std::make_pair(seq + 1, it->second);
        it->second = seq - 1;
        _lossList.insert(std::next(it), tail);
    }
    --_length;
    return true;
}

void LossList::remove(SequenceNumber start, SequenceNumber end) {
    auto it = std::find_if(
        _lossList.begin(), _lossList.end(), [&start, &end](const std::pair<SequenceNumber, SequenceNumber>& pair) {
            return (pair.first <= start && start <= pair.second) || (start <= pair.first && pair.first <= end);
        });
    while (it != _lossList.end()) {
        if (it->first > end) {
            break;
        }
        if (start <= it->first && it->second <= end) {
            _length -= sequenceLength(it->first, it->second);
            it = _lossList.erase(it);
            continue;
        }
        if (it->first < start && it->second <= end) {
            _length -= sequenceLength(start, it->second);
            it->second = start - 1;
            ++it;
            continue;
        }
        // The range ends after the removed one: cut its front, or split it around the hole.
        if (start <= it->first) {
            _length -= sequenceLength(it->first, end);
            it->first = end + 1;
        } else {
            _length -= sequenceLength(start, end);
            const auto tail = std::make_pair(end + 1, it->second);
            it->second = start - 1;
            _lossList.insert(std::next(it), tail);
        }
        break;
    }
}

SequenceNumber LossList::popFirstSequenceNumber() {
    const SequenceNumber front = getFirstSequenceNumber();
    remove(front);
    return front;
}
