#pragma once

// An ordered set of sequence numbers kept as inclusive, non-overlapping ranges in sequence order:
// lost packets to send again on the sending side, missing ones on the receiving side. Not locked.

#include <list>
#include <utility>

#include "SequenceNumber.h"

namespace udt {

class LossList {
public:
    void clear() {
        _lossList.clear();
        _length = 0;
    }

    // Numbers must lie beyond everything held.
    void append(SequenceNumber seq);
    void append(SequenceNumber start, SequenceNumber end);
    void insert(SequenceNumber start, SequenceNumber end);
    bool remove(SequenceNumber seq);
    void remove(SequenceNumber start, SequenceNumber end);

    int getLength() const { return _length; }
    bool isEmpty() const { return _length == 0; }
    SequenceNumber getFirstSequenceNumber() const { return _lossList.front().first; }
    SequenceNumber popFirstSequenceNumber();

    const std::list<std::pair<SequenceNumber, SequenceNumber>>& ranges() const { return _lossList; }

private:
    std::list<std::pair<SequenceNumber, SequenceNumber>> _lossList;
    int _length{0};
};

} // namespace udt
