#pragma once

// The numbers a property flag set holds, in rising order, for comparing sets in tests.

#include <QtCore/QList>

#include "EntityPropertyFlags.h"

inline QList<int> numbersOf(const EntityPropertyFlags& flags) {
    QList<int> numbers;
    for (int n = 0; n <= flags.highest(); ++n) {
        if (flags.hasFlag(n)) {
            numbers.append(n);
        }
    }
    return numbers;
}

// first, first + 1, ..., last.
inline QList<int> range(int first, int last) {
    QList<int> numbers;
    for (int n = first; n <= last; ++n) {
        numbers.append(n);
    }
    return numbers;
}
