#pragma once

// The part of a resource a request asks for: start inclusive, end exclusive; a negative start asks
// for the last bytes.

#include <QtCore/QtGlobal>

struct ByteRange {
    qint64 fromInclusive{0};
    qint64 toExclusive{0};

    bool isSet() const { return fromInclusive < 0 || fromInclusive < toExclusive; }
    qint64 size() const { return toExclusive - fromInclusive; }
    bool isValid() const {
        return toExclusive >= 0 && (toExclusive >= fromInclusive || toExclusive == 0) &&
               (fromInclusive >= 0 || toExclusive == 0);
    }

    // Turns a suffix or open range into absolute offsets within a resource of the given size;
    // false when the range cannot be served from it.
    bool fixupRange(qint64 resourceSize);
};

inline bool ByteRange::fixupRange(qint64 resourceSize) {
    if (!isValid()) {
        return false;
    }
    if (resourceSize < fromInclusive || resourceSize < toExclusive) {
        return false;
    }
    if (!isSet()) {
        fromInclusive = 0;
        toExclusive = resourceSize;
        return true;
    }
    if (fromInclusive < 0) {
        if (-fromInclusive >= resourceSize) {
            fromInclusive = 0;
        } else {
            fromInclusive = resourceSize + fromInclusive;
        }
        toExclusive = resourceSize;
        return true;
    }
    return true;
}
