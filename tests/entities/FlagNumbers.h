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
