#pragma once

// A drawable thing of the scene: its key, its payload (bounds, drawing, shape key, sub-items) and
// where the spatial tree and the transition stage keep it.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "AABox.h"
#include "Args.h"
#include "HighlightStyle.h"
#include "ShapeKey.h"

class ViewFrustum;

namespace render {

class Scene;
using ItemID = uint32_t;
using ItemIDs = std::vector<ItemID>;
constexpr ItemID INVALID_ITEM_ID = 0;
constexpr int32_t INVALID_CELL = -1;
constexpr int32_t INVALID_INDEX = -1;

// The 32-bit key of an item.
class ItemKey {
public:
    enum FlagBit : uint32_t {
        TYPE_SHAPE = 0,
        TYPE_LIGHT = 1,
        TYPE_CAMERA = 2,
        TYPE_META = 3,
        TRANSLUCENT = 4,
        VIEW_SPACE = 5,
        DYNAMIC = 6,
        DEFORMED = 7,
        INVISIBLE = 8,
        SHADOW_CASTER = 9,
        META_CULL_GROUP = 10,
        SUB_META_CULLED = 11,
        FIRST_TAG_BIT = 12,
        FIRST_LAYER_BIT = 21,
        MIRROR = 25,
        SIMULATE = 26,
        OUTLINE = 27,
        SMALLER = 28,
    };
    static constexpr uint32_t KEY_TAG_BITS_MASK = 0x000FF000u;
    static constexpr uint32_t LAYER_BITS_MASK = 0x00E00000u;
    static constexpr uint32_t SMALLER_MASK = 1u << SMALLER;
    static constexpr uint32_t VIEW_SPACE_MASK = 1u << VIEW_SPACE;
    static constexpr uint32_t SUB_META_CULLED_MASK = 1u << SUB_META_CULLED;
    static constexpr uint32_t META_CULL_GROUP_MASK = 1u << META_CULL_GROUP;

    ItemKey() = default;
    ItemKey(uint32_t flags) : _flags(flags) {}
    operator uint32_t() const { return _flags; }
    uint32_t getFlags() const { return _flags; }

    uint8_t getLayer() const { return uint8_t((_flags & LAYER_BITS_MASK) >> FIRST_LAYER_BIT); }
    bool isSpatial() const { return (_flags & LAYER_BITS_MASK) == 0; }
    bool isSmall() const { return _flags & SMALLER_MASK; }
    bool isMetaCullGroup() const { return _flags & META_CULL_GROUP_MASK; }

    class Builder {
    public:
        ItemKey build() const { return ItemKey(_flags); }
        Builder& withTypeShape() { return set(TYPE_SHAPE); }
        Builder& withTypeLight() { return set(TYPE_LIGHT); }
        Builder& withTypeMeta() { return set(TYPE_META); }
        Builder& withTransparent() { return set(TRANSLUCENT); }
        Builder& withViewSpace() { return set(VIEW_SPACE); }
        Builder& withInvisible() { return set(INVISIBLE); }
        Builder& withMetaCullGroup() { return set(META_CULL_GROUP); }
        Builder& withSubMetaCulled() { return set(SUB_META_CULLED); }
        Builder& withMirror() { return set(MIRROR); }
        Builder& withSimulate() { return set(SIMULATE); }
        Builder& withOutline() { return set(OUTLINE); }
        Builder& withTag(uint8_t tags) {
            _flags = (_flags & ~KEY_TAG_BITS_MASK) | (uint32_t(tags) << FIRST_TAG_BIT);
            return *this;
        }
        Builder& withLayer(uint8_t layer) {
            _flags = (_flags & ~LAYER_BITS_MASK) | ((uint32_t(layer) & 7u) << FIRST_LAYER_BIT);
            return *this;
        }

    private:
        Builder& set(uint32_t bit) {
            _flags |= 1u << bit;
            return *this;
        }
        uint32_t _flags{0};
    };

private:
    uint32_t _flags{0};
};

// A (value, mask) test on item keys.
class ItemFilter {
public:
    ItemFilter(uint32_t value = 0, uint32_t mask = 0) : _value(value), _mask(mask) {}
    bool test(uint32_t key) const { return (key & _mask) == (_value & _mask); }
    bool selectsNothing() const { return _mask == 0; }

    uint32_t _value;
    uint32_t _mask;
};

// An item with its bounds: 32 bytes, uploaded as is by the bound-drawing jobs.
struct ItemBound {
    ItemBound() = default;
    ItemBound(ItemID id, const AABox& box = AABox(), uint32_t spare = 0) : id(id), bound(box), padding(spare) {}

    ItemID id{INVALID_ITEM_ID};
    AABox bound;
    uint32_t padding{0};
};
using ItemBounds = std::vector<ItemBound>;

class Item {
public:
    using ID = ItemID;

    class Status {
    public:
        // Bits 0-15 scale, 16-23 hue, 24-31 icon.
        class Value {
        public:
            static constexpr uint32_t INVALID = 0xFFFFFFFFu;
            Value() = default;
            Value(float scale, float hue, uint8_t icon = 0) {
                setScale(scale);
                setColor(hue);
                setIcon(icon);
            }
            void setScale(float scale);
            void setColor(float hue);
            void setIcon(uint8_t icon) { _icon = icon; }
            uint32_t getPackedData() const {
                return uint32_t(_scale) | (uint32_t(_color) << 16) | (uint32_t(_icon) << 24);
            }

        private:
            uint16_t _scale{0xFFFF};
            uint8_t _color{0xFF};
            uint8_t _icon{0xFF};
        };
        using Getter = std::function<Value()>;
        using Getters = std::vector<Getter>;

        void addGetter(const Getter& getter) { _values.push_back(getter); }
        size_t getNumValues() const { return _values.size(); }
        std::vector<uint32_t> getCurrentValues() const;

    private:
        Getters _values;
    };
    using StatusPointer = std::shared_ptr<Status>;

    class UpdateFunctorInterface {
    public:
        virtual ~UpdateFunctorInterface() = default;
    };
    using UpdateFunctorPointer = std::shared_ptr<UpdateFunctorInterface>;

    class PayloadInterface {
    public:
        virtual ~PayloadInterface() = default;
        virtual ItemKey getKey() const = 0;
        virtual AABox getBound(RenderArgs* args) const = 0;
        virtual void render(RenderArgs* args) = 0;
        virtual void renderHook(RenderArgs* args) {}
        virtual ShapeKey getShapeKey() const { return ShapeKey::Builder::ownPipeline(); }
        virtual uint32_t fetchMetaSubItems(ItemIDs& subItems) const { return 0; }
        virtual bool passesZoneTest(const std::unordered_set<uint64_t>& containingZones) const { return true; }
        virtual ItemID computeMirrorView(ViewFrustum& viewFrustum) const { return 0; }
        virtual HighlightStyle getHighlightStyle() const { return HighlightStyle(); }
        virtual void update(const UpdateFunctorPointer& functor) = 0;

        const StatusPointer& getStatus() const { return _status; }
        void addStatusGetter(const Status::Getter& getter);
        void addStatusGetters(const Status::Getters& getters);

    protected:
        StatusPointer _status;
    };
    using PayloadPointer = std::shared_ptr<PayloadInterface>;

    Item() = default;

    void resetPayload(const PayloadPointer& payload);
    void update(const UpdateFunctorPointer& functor);
    void kill();

    bool exist() const { return _payload != nullptr; }
    const ItemKey& getKey() const { return _key; }
    void setSmaller(bool smaller) {
        _key = smaller ? ItemKey(_key | ItemKey::SMALLER_MASK) : ItemKey(_key & ~ItemKey::SMALLER_MASK);
    }
    int32_t getCell() const { return _cell; }
    void setCell(int32_t cell) { _cell = cell; }
    int32_t getTransitionId() const { return _transitionId; }
    void setTransitionId(int32_t id) { _transitionId = id; }
    const PayloadPointer& getPayload() const { return _payload; }

    AABox getBound(RenderArgs* args) const { return _payload->getBound(args); }
    void render(RenderArgs* args) const { _payload->render(args); }
    void renderHook(RenderArgs* args) const { _payload->renderHook(args); }
    ShapeKey getShapeKey() const;
    uint32_t fetchMetaSubItems(ItemIDs& subItems) const { return _payload->fetchMetaSubItems(subItems); }
    uint32_t fetchMetaSubItemBounds(ItemBounds& subItemBounds, const Scene& scene, RenderArgs* args) const;
    bool passesZoneTest(const std::unordered_set<uint64_t>& zones) const { return _payload->passesZoneTest(zones); }
    HighlightStyle getHighlightStyle() const { return _payload->getHighlightStyle(); }
    const StatusPointer& getStatus() const { return _payload->getStatus(); }

private:
    PayloadPointer _payload;
    ItemKey _key;
    int32_t _cell{INVALID_CELL};
    int32_t _transitionId{INVALID_INDEX};
};

// An update that runs a function on the payload data of type T.
template <class T>
class UpdateFunctor : public Item::UpdateFunctorInterface {
public:
    using Func = std::function<void(T&)>;
    explicit UpdateFunctor(Func func) : _func(std::move(func)) {}
    Func _func;
};

// A payload over data of type T, with free functions for its key, bound and drawing.
template <class T>
class Payload : public Item::PayloadInterface {
public:
    using DataPointer = std::shared_ptr<T>;
    using KeyFunction = std::function<ItemKey(const DataPointer&)>;
    using BoundFunction = std::function<AABox(const DataPointer&, RenderArgs*)>;
    using RenderFunction = std::function<void(const DataPointer&, RenderArgs*)>;

    Payload(DataPointer data, KeyFunction key, BoundFunction bound, RenderFunction render)
        : _data(std::move(data)), _key(std::move(key)), _bound(std::move(bound)), _render(std::move(render)) {}

    ItemKey getKey() const override { return _key ? _key(_data) : ItemKey(); }
    AABox getBound(RenderArgs* args) const override { return _bound ? _bound(_data, args) : AABox(); }
    void render(RenderArgs* args) override {
        if (_render) {
            _render(_data, args);
        }
    }
    void update(const Item::UpdateFunctorPointer& functor) override {
        if (auto typed = std::dynamic_pointer_cast<UpdateFunctor<T>>(functor)) {
            typed->_func(*_data);
        }
    }

    const DataPointer& getData() const { return _data; }

private:
    DataPointer _data;
    KeyFunction _key;
    BoundFunction _bound;
    RenderFunction _render;
};

// Implemented by renderers that are their own payload.
class PayloadProxyInterface {
public:
    virtual ~PayloadProxyInterface() = default;
    virtual ItemKey getKey() = 0;
    virtual ShapeKey getShapeKey() = 0;
    virtual AABox getBound(RenderArgs* args) = 0;
    virtual void render(RenderArgs* args) = 0;
    virtual void renderHook(RenderArgs* args) {}
    virtual uint32_t fetchMetaSubItems(ItemIDs& subItems) const = 0;
    virtual bool passesZoneTest(const std::unordered_set<uint64_t>& containingZones) const = 0;
    virtual ItemID computeMirrorView(ViewFrustum& viewFrustum) const { return 0; }
    virtual HighlightStyle getHighlightStyle() const { return HighlightStyle(); }
    virtual void handleBlendedVertices() {}
};

// The payload over a proxy pointer, with answers for a null one.
class ProxyPayload : public Item::PayloadInterface {
public:
    explicit ProxyPayload(std::shared_ptr<PayloadProxyInterface> proxy) : _proxy(std::move(proxy)) {}

    ItemKey getKey() const override { return _proxy ? _proxy->getKey() : ItemKey(9); }
    AABox getBound(RenderArgs* args) const override { return _proxy ? _proxy->getBound(args) : AABox(); }
    void render(RenderArgs* args) override {
        if (_proxy && args) {
            _proxy->render(args);
        }
    }
    void renderHook(RenderArgs* args) override {
        if (_proxy && args) {
            _proxy->renderHook(args);
        }
    }
    ShapeKey getShapeKey() const override { return _proxy ? _proxy->getShapeKey() : ShapeKey::Builder::ownPipeline(); }
    uint32_t fetchMetaSubItems(ItemIDs& subItems) const override {
        return _proxy ? _proxy->fetchMetaSubItems(subItems) : 0;
    }
    bool passesZoneTest(const std::unordered_set<uint64_t>& zones) const override {
        return _proxy ? _proxy->passesZoneTest(zones) : false;
    }
    ItemID computeMirrorView(ViewFrustum& viewFrustum) const override {
        return _proxy ? _proxy->computeMirrorView(viewFrustum) : 0;
    }
    HighlightStyle getHighlightStyle() const override {
        return _proxy ? _proxy->getHighlightStyle() : HighlightStyle();
    }
    void update(const Item::UpdateFunctorPointer&) override {}

private:
    std::shared_ptr<PayloadProxyInterface> _proxy;
};

} // namespace render
