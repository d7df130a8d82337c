// Property number sets and their byte-count-coded bit form.
#include "EntityPropertyFlags.h"

#include <algorithm>

#include <QtCore/QDebug>

namespace {
int toNumber(int number) {
    return number & 0xffff;
}
} // namespace

EntityPropertyFlags::EntityPropertyFlags(int number) {
    setFlag(number);
}

EntityPropertyFlags::EntityPropertyFlags(const EntityPropertyFlags& other)
    : _bits(other._bits), _highest(other._highest), _lowest(other._lowest), _beyondHighest(other._beyondHighest) {}

EntityPropertyFlags& EntityPropertyFlags::operator=(const EntityPropertyFlags& other) {
    _bits = other._bits;
    _highest = other._highest;
    _lowest = other._lowest;
    return *this;
}

void EntityPropertyFlags::reset() {
    _bits.clear();
    _highest = NO_HIGHEST;
    _lowest = NO_LOWEST;
    _beyondHighest = false;
    _encodedSize = 0;
}

EntityPropertyFlags& EntityPropertyFlags::setFlag(int number) {
    number = toNumber(number);
    if (number < _lowest) {
        _lowest = number;
    }
    if (number > _highest) {
        _highest = number;
        _bits.resize(number + 1);
    }
    _bits.setBit(number);
    return *this;
}

EntityPropertyFlags& EntityPropertyFlags::clearFlag(int number) {
    number = toNumber(number);
    if (number > _highest) {
        return *this;
    }
    _bits.clearBit(number);
    if (number == _highest) {
        int32_t highest = _highest;
        while (highest >= 0 && !_bits.testBit(highest)) {
            --highest;
        }
        if (highest != _highest) {
            _highest = highest;
            _bits.resize(highest + 1);
        }
    }
    return *this;
}

bool EntityPropertyFlags::hasFlag(int number) const {
    number = toNumber(number);
    if (number > _highest) {
        return _beyondHighest;
    }
    return _bits.testBit(number);
}

EntityPropertyFlags& EntityPropertyFlags::operator|=(const EntityPropertyFlags& other) {
    const int first = other._lowest & 0xffff;
    const int last = other._highest & 0xffff;
    for (int i = first; i <= last; ++i) {
        if (other.hasFlag(i)) {
            setFlag(i);
        }
    }
    return *this;
}

bool EntityPropertyFlags::operator==(const EntityPropertyFlags& other) const {
    const int32_t top = std::max(std::max(_highest, other._highest), -1);
    for (int32_t i = 0; i <= top; ++i) {
        if (hasFlag(i) != other.hasFlag(i)) {
            return false;
        }
    }
    return _beyondHighest == other._beyondHighest;
}

bool EntityPropertyFlags::isEmpty() const {
    return _highest == NO_HIGHEST && _lowest == NO_LOWEST && !_beyondHighest && _encodedSize == 0;
}

QByteArray EntityPropertyFlags::encode() {
    if (_highest < _lowest) {
        return QByteArray(1, '\0');
    }
    const int bytes = _highest / 7 + 1;
    QByteArray result(bytes, '\0');
    unsigned char* out = (unsigned char*)result.data();
    // The length prefix: bytes - 1 one bits, then the zero bit.
    for (int bit = 0; bit < bytes - 1; ++bit) {
        out[bit / 8] |= (unsigned char)(0x80 >> (bit % 8));
    }
    for (int n = std::max(_lowest, 0); n <= _highest; ++n) {
        if (_bits.testBit(n)) {
            const int bit = bytes + n;
            out[bit / 8] |= (unsigned char)(0x80 >> (bit % 8));
        }
    }
    _encodedSize = bytes;
    return result;
}

bool EntityPropertyFlags::decode(const unsigned char* data, int length) {
    reset();
    if (length <= 0) {
        return length == 0;
    }
    // Count the prefix's one bits up to its zero bit.
    int bytes = 1;
    int bit = 0;
    const int available = length * 8;
    while (bit < available && (data[bit / 8] & (0x80 >> (bit % 8)))) {
        ++bytes;
        ++bit;
    }
    if (bit == available || bytes > length) {
        // The field runs past the input: refused, with every byte taken.
        _encodedSize = length;
        return false;
    }
    const int lastBit = bytes * 8 - 1;
    for (int k = bytes; k <= lastBit; ++k) {
        if (data[k / 8] & (0x80 >> (k % 8))) {
            setFlag(k - bytes);
        }
    }
    _encodedSize = bytes;
    return true;
}

QDebug operator<<(QDebug debug, const EntityPropertyFlags& flags) {
    QDebugStateSaver saver(debug);
    debug.nospace() << "EntityPropertyFlags[";
    bool first = true;
    for (int32_t i = std::max(flags.lowest(), 0); i <= flags.highest(); ++i) {
        if (flags.hasFlag(i)) {
            debug << (first ? "" : " ") << i;
            first = false;
        }
    }
    debug << "]";
    return debug;
}
