#pragma once

// The transport's 27-bit sequence number: wraps modulo 2^27 and compares over a half-range window.

#include <cstdint>

#include <QtCore/QMetaType>

namespace udt {

class SequenceNumber {
public:
    using Type = int32_t;
    using UType = uint32_t;

    static constexpr UType MAX = 0x7FFFFFF;
    static constexpr UType THRESHOLD = 0x3FFFFFF;

    SequenceNumber() = default;
    // Values beyond MAX are clamped, not masked.
    explicit SequenceNumber(int value) : _value(value < 0 ? 0 : (static_cast<UType>(value) > MAX ? MAX : value)) {}
    explicit SequenceNumber(UType value) : _value(value > MAX ? MAX : value) {}
    explicit SequenceNumber(char* value) = delete;

    explicit operator Type() const { return static_cast<Type>(_value); }
    explicit operator UType() const { return _value; }
    UType value() const { return _value; }

    SequenceNumber& operator++() {
        _value = (_value + 1) & MAX;
        return *this;
    }
    SequenceNumber& operator--() {
        _value = (_value - 1) & MAX;
        return *this;
    }
    SequenceNumber operator++(int) {
        SequenceNumber before = *this;
        ++*this;
        return before;
    }
    SequenceNumber operator--(int) {
        SequenceNumber before = *this;
        --*this;
        return before;
    }

    SequenceNumber& operator+=(Type increment) {
        _value = (_value + static_cast<UType>(increment)) & MAX;
        return *this;
    }
    SequenceNumber& operator-=(Type decrement) {
        _value = (_value - static_cast<UType>(decrement)) & MAX;
        return *this;
    }
    friend SequenceNumber operator+(SequenceNumber a, Type b) { return a += b; }
    friend SequenceNumber operator-(SequenceNumber a, Type b) { return a -= b; }

    friend bool operator==(SequenceNumber a, SequenceNumber b) { return a._value == b._value; }
    friend bool operator!=(SequenceNumber a, SequenceNumber b) { return a._value != b._value; }
    friend bool operator<(SequenceNumber a, SequenceNumber b) {
        const UType distance = a._value > b._value ? a._value - b._value : b._value - a._value;
        return distance < THRESHOLD ? a._value < b._value : b._value < a._value;
    }
    friend bool operator>(SequenceNumber a, SequenceNumber b) { return b < a; }
    friend bool operator<=(SequenceNumber a, SequenceNumber b) { return !(b < a); }
    friend bool operator>=(SequenceNumber a, SequenceNumber b) { return !(a < b); }

private:
    UType _value{0};
};

// How many numbers from a to b, both included, counting forward from a.
inline int32_t sequenceLength(SequenceNumber a, SequenceNumber b) {
    const uint32_t first = a.value();
    const uint32_t last = b.value();
    return last >= first ? static_cast<int32_t>(last - first + 1)
                         : static_cast<int32_t>(last - first + 1 + (SequenceNumber::MAX + 1));
}

} // namespace udt

Q_DECLARE_METATYPE(udt::SequenceNumber)
