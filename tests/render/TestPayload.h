#pragma once

// A payload whose key, bound, shape key, meta sub-items and zone answer tests set directly, and
// which records each time it is drawn.

#include <memory>
#include <string>
#include <vector>

#include "render/Item.h"

namespace zorb::test {

class TestPayload : public render::Item::PayloadInterface {
public:
    TestPayload(uint32_t key, const AABox& bound, render::ShapeKey shapeKey = render::ShapeKey::Builder::ownPipeline())
        : key(key), bound(bound), shapeKey(shapeKey) {}

    render::ItemKey getKey() const override { return key; }
    AABox getBound(render::RenderArgs*) const override { return bound; }
    void render(render::RenderArgs* args) override {
        if (drawLog) {
            drawLog->push_back(name);
        }
    }
    render::ShapeKey getShapeKey() const override { return shapeKey; }
    uint32_t fetchMetaSubItems(render::ItemIDs& subItems) const override {
        subItems.insert(subItems.end(), subs.begin(), subs.end());
        return uint32_t(subs.size());
    }
    bool passesZoneTest(const std::unordered_set<uint64_t>&) const override { return zoneAnswer; }
    void update(const render::Item::UpdateFunctorPointer& functor) override {
        if (auto typed = std::dynamic_pointer_cast<render::UpdateFunctor<TestPayload>>(functor)) {
            typed->_func(*this);
        }
    }

    uint32_t key;
    AABox bound;
    render::ShapeKey shapeKey;
    render::ItemIDs subs;
    bool zoneAnswer{true};
    std::string name;
    std::shared_ptr<std::vector<std::string>> drawLog;
};

inline std::shared_ptr<TestPayload> makePayload(uint32_t key, const glm::vec3& corner = glm::vec3(0.0f),
                                                float size = 1.0f) {
    return std::make_shared<TestPayload>(key, AABox(corner, glm::vec3(size)));
}

} // namespace zorb::test
