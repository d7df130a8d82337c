#pragma once

// The set of property numbers that travels with every entity record and message: a bit array with
// its highest and lowest number, written as a unary byte count followed by one bit per number.

#include <cstdint>

#include <QtCore/QBitArray>
#include <QtCore/QByteArray>

class QDebug;

class EntityPropertyFlags {
public:
    static constexpr int32_t NO_HIGHEST = INT32_MIN;
    static constexpr int32_t NO_LOWEST = INT32_MAX;

    EntityPropertyFlags() = default;
    // The one-number set. Numbers keep only their low 16 bits, here and in every operation.
    EntityPropertyFlags(int number);
    // Copies carry no encoded size.
    EntityPropertyFlags(const EntityPropertyFlags& other);
    // Keeps this set's own answer above the highest number and its encoded size.
    EntityPropertyFlags& operator=(const EntityPropertyFlags& other);

    EntityPropertyFlags& setFlag(int number);
    EntityPropertyFlags& operator+=(int number) { return setFlag(number); }
    EntityPropertyFlags& clearFlag(int number);
    EntityPropertyFlags& operator-=(int number) { return clearFlag(number); }
    bool hasFlag(int number) const;
    // Adds every number of the other set; its answer above its highest number is not carried over.
    EntityPropertyFlags& operator|=(const EntityPropertyFlags& other);
    bool operator==(const EntityPropertyFlags& other) const;
    bool operator!=(const EntityPropertyFlags& other) const { return !(*this == other); }

    // True only for the untouched state: a set that held a number, or was decoded, is not empty
    // even when no number is left.
    bool isEmpty() const;
    int32_t highest() const { return _highest; }
    int32_t lowest() const { return _lowest; }
    int encodedSize() const { return _encodedSize; }
    bool beyondHighest() const { return _beyondHighest; }

    QByteArray encode();
    // Replaces the set with the field at the start of the bytes; the bytes consumed are then
    // encodedSize(). Reads nothing past the given length. False when the bytes end before the
    // field does: the set is then left with no number and every byte counts as consumed.
    bool decode(const unsigned char* data, int length);
    bool decode(const QByteArray& bytes) { return decode((const unsigned char*)bytes.constData(), bytes.size()); }

private:
    void reset();

    QBitArray _bits;
    int32_t _highest{NO_HIGHEST};
    int32_t _lowest{NO_LOWEST};
    bool _beyondHighest{false};
    int _encodedSize{0};
};

QDebug operator<<(QDebug debug, const EntityPropertyFlags& flags);
