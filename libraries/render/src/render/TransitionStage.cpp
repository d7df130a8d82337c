// Fade transitions of items.

#include "TransitionStage.h"

#include "Scene.h"

namespace render {

const std::string& TransitionStage::getName() {
    static const std::string name("TRANSITION_STAGE");
    return name;
}

TransitionStage::Index TransitionStage::addTransition(ItemID itemId, int32_t type, ItemID boundId) {
    Transition transition;
    transition.eventType = type;
    transition.itemId = itemId;
    transition.boundItemId = boundId;
    return addActive(transition);
}

void TransitionStageSetup::run(const RenderContextPointer& renderContext) {
    auto scene = renderContext->_scene;
    if (scene && !scene->getStage(TransitionStage::getName())) {
        scene->resetStage(TransitionStage::getName(), std::make_shared<TransitionStage>());
    }
}

} // namespace render
