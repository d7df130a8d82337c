// Items: payload resets and updates, status values and meta sub-item bounds.

#include "Item.h"

#include <algorithm>

#include "Scene.h"

namespace render {

void Item::Status::Value::setScale(float scale) {
    _scale = uint16_t((1.0f + std::clamp(scale, 0.0f, 1.0f)) * 32767.0f);
}

void Item::Status::Value::setColor(float hue) {
    _color = uint8_t(std::clamp(hue, 0.0f, 360.0f) / 360.0f * 255.0f);
}

std::vector<uint32_t> Item::Status::getCurrentValues() const {
    std::vector<uint32_t> values(_values.size(), Value::INVALID);
    for (size_t i = 0; i < _values.size(); ++i) {
        values[i] = _values[i]().getPackedData();
    }
    return values;
}

void Item::PayloadInterface::addStatusGetter(const Status::Getter& getter) {
    if (!_status) {
        _status = std::make_shared<Status>();
    }
    _status->addGetter(getter);
}

void Item::PayloadInterface::addStatusGetters(const Status::Getters& getters) {
    if (!_status) {
        _status = std::make_shared<Status>();
    }
    for (const auto& getter : getters) {
        _status->addGetter(getter);
    }
}

void Item::resetPayload(const PayloadPointer& payload) {
    if (!payload) {
        kill();
    } else {
        _payload = payload;
        _key = _payload->getKey();
    }
}

void Item::update(const UpdateFunctorPointer& functor) {
    if (functor) {
        _payload->update(functor);
    }
    _key = _payload->getKey();
}

void Item::kill() {
    _payload.reset();
    _cell = INVALID_CELL;
    _key = ItemKey();
}

ShapeKey Item::getShapeKey() const {
    auto key = _payload->getShapeKey();
    if (_transitionId != INVALID_INDEX) {
        // A fading item draws faded and without face culling.
        const uint32_t flags = (key.getFlags() | (1u << ShapeKey::FADE) | (1u << ShapeKey::CULL_FACE_NONE)) &
                               ~(1u << ShapeKey::CULL_FACE_FRONT);
        key = ShapeKey(flags);
    }
    return key;
}

uint32_t Item::fetchMetaSubItemBounds(ItemBounds& subItemBounds, const Scene& scene, RenderArgs* args) const {
    ItemIDs subItems;
    const auto total = fetchMetaSubItems(subItems);
    uint32_t skipped = 0;
    for (const auto id : subItems) {
        if (scene.isAllocatedID(id) && scene.getItemSafe(id).exist()) {
            subItemBounds.emplace_back(id, scene.getItem(id).getBound(args));
        } else {
            ++skipped;
        }
    }
    return total - skipped;
}

} // namespace render
