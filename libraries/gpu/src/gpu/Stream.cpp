// Vertex input format bookkeeping.
#include "Stream.h"

#include <cstdio>

#include "GPULogging.h"

namespace gpu {
namespace Stream {

const Element* getDefaultElements() {
    static const Element elements[NUM_INPUT_SLOTS] = {
        Element::fromValue(0x0106), Element::fromValue(0x0106), Element::fromValue(0x6983), Element::fromValue(0x0089),
        Element::fromValue(0x0106), Element::fromValue(0x0187), Element::fromValue(0x0187), Element::fromValue(0x0089),
        Element::fromValue(0x0187), Element::fromValue(0x0187), Element::fromValue(0x0187),
    };
    return elements;
}

std::string Attribute::getKey() const {
    char buffer[64];
    const uint32_t head = (uint32_t(_slot) << 24) | (uint32_t(_channel) << 16) | _element.getRaw();
    snprintf(buffer, sizeof(buffer), "%08x%llx%x", head, static_cast<unsigned long long>(_offset), _frequency);
    return buffer;
}

bool Format::setAttribute(Slot slot, uint8_t channel, Element element, uint64_t offset, uint32_t frequency) {
    if (slot >= NUM_INPUT_SLOTS || channel >= NUM_CHANNELS) {
        qCWarning(gpulogging) << "Stream::Format: refused attribute for slot" << slot << "on channel" << channel;
        return false;
    }
    Attribute& attribute = _attributes[slot];
    attribute._slot = slot;
    attribute._channel = channel;
    attribute._element = element;
    attribute._offset = offset;
    attribute._frequency = frequency;
    evaluateCache();
    return true;
}

Attribute Format::getAttribute(Slot slot) const {
    const auto found = _attributes.find(slot);
    return found == _attributes.end() ? Attribute() : found->second;
}

void Format::evaluateCache() {
    _key.clear();
    _channels.clear();
    _elementTotalSize = 0;
    for (const auto& entry : _attributes) {
        const Attribute& attribute = entry.second;
        ChannelInfo& channel = _channels[attribute._channel];
        channel._slots.push_back(attribute._slot);
        const uint64_t size = attribute.getSize();
        channel._stride = std::max(channel._stride, attribute._offset + size);
        channel._netSize += size;
        _elementTotalSize += size;
        _key += attribute.getKey();
    }
}

} // namespace Stream
} // namespace gpu
