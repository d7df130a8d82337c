#pragma once

// The fade transitions of items, and the job that creates the stage.

#include <glm/vec3.hpp>

#include "Engine.h"
#include "Item.h"
#include "Stage.h"
#include "gpu/BufferView.h"

namespace render {

class Transition {
public:
    int32_t eventType{0};
    ItemID itemId{INVALID_ITEM_ID};
    ItemID boundItemId{INVALID_ITEM_ID};
    double time{0.0};
    glm::vec3 noiseOffset{0.0f};
    glm::vec3 baseOffset{0.0f};
    glm::vec3 baseInvSize{1.0f};
    float threshold{0.0f};
    uint8_t isFinished{0};
    gpu::BufferView paramsBuffer;
};

class TransitionStage : public TypedStage<Transition> {
public:
    static const std::string& getName();

    Index addTransition(ItemID itemId, int32_t type, ItemID boundId);
    void removeTransition(Index index) { removeActive(index); }
    Transition& getTransition(Index index) { return editElement(index); }
    const Transition& getTransition(Index index) const { return getElement(index); }
};
using TransitionStagePointer = std::shared_ptr<TransitionStage>;

class TransitionStageSetup {
public:
    using JobModel = Job::Model<TransitionStageSetup>;
    void configure(const task::JobConfig&) {}
    void run(const RenderContextPointer& renderContext);
};

} // namespace render
