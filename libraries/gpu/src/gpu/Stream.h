#pragma once

// Vertex input formats: which attribute each input slot reads, from which channel, where and how
// often; the per-channel summary and the key that identifies a format are derived from them.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Format.h"
#include "Forward.h"

namespace gpu {
namespace Stream {

using Slot = uint8_t;

enum InputSlot : Slot {
    POSITION = 0,
    NORMAL = 1,
    COLOR = 2,
    TEXCOORD0 = 3,
    TANGENT = 4,
    SKIN_CLUSTER_INDEX = 5,
    SKIN_CLUSTER_WEIGHT = 6,
    TEXCOORD1 = 7,
    TEXCOORD2 = 8,
    TEXCOORD3 = 9,
    TEXCOORD4 = 10,
    NUM_INPUT_SLOTS = 11,
    DRAW_CALL_INFO = 15,
};
// Vertex buffer bindings a format may name.
const uint8_t NUM_CHANNELS = 15;

enum Frequency : uint32_t { PER_VERTEX = 0, PER_INSTANCE = 1 };

// The default element of each input slot, NUM_INPUT_SLOTS codes.
const Element* getDefaultElements();

struct Attribute {
    Slot _slot{POSITION};
    uint8_t _channel{0};
    Element _element{Element::fromValue(0x0106)};
    uint64_t _offset{0};
    uint32_t _frequency{PER_VERTEX};

    uint32_t getSize() const { return _element.getSize(); }
    // Lowercase hexadecimal: slot, channel and element in 8 digits, then offset and frequency.
    std::string getKey() const;
};

class Format : public GPUObjectHolder {
public:
    struct ChannelInfo {
        std::vector<Slot> _slots;
        uint64_t _stride{0};
        uint64_t _netSize{0};
    };
    using AttributeMap = std::map<Slot, Attribute>;
    using ChannelMap = std::map<uint8_t, ChannelInfo>;

    virtual ~Format() = default;

    // Slots past the input slots and channels past the bindings are refused with a warning.
    bool setAttribute(Slot slot, uint8_t channel, Element element, uint64_t offset = 0,
                      uint32_t frequency = PER_VERTEX);
    bool setAttribute(Slot slot, Element element) { return setAttribute(slot, 0, element); }
    Attribute getAttribute(Slot slot) const;
    bool hasAttribute(Slot slot) const { return _attributes.count(slot) > 0; }

    const AttributeMap& getAttributes() const { return _attributes; }
    const ChannelMap& getChannels() const { return _channels; }
    uint64_t getElementTotalSize() const { return _elementTotalSize; }
    const std::string& getKey() const { return _key; }

private:
    void evaluateCache();

    AttributeMap _attributes;
    ChannelMap _channels;
    uint64_t _elementTotalSize{0};
    std::string _key;
};

} // namespace Stream
} // namespace gpu
