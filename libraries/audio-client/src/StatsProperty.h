#pragma once

// Assigns a published statistic and emits its change signal only when the value moved.

template <typename Object, typename T, typename Signal>
void updateStatsProperty(Object* object, T& field, T value, Signal signal) {
    if (field != value) {
        field = value;
        (object->*signal)(value);
    }
}
