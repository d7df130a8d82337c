// Highlight styles of selections.

#include "HighlightStage.h"

#include "Scene.h"

namespace render {

const std::string& HighlightStage::getName() {
    static const std::string name("HIGHLIGHT_STAGE");
    return name;
}

HighlightStage::Index HighlightStage::addHighlight(const std::string& selectionName, const HighlightStyle& style) {
    return addActive(Highlight(selectionName, style));
}

HighlightStage::Index HighlightStage::getHighlightIdBySelection(const std::string& selectionName) const {
    for (const auto index : _activeIndices) {
        if (_elements[index]._selectionName == selectionName) {
            return index;
        }
    }
    return INVALID_INDEX;
}

void HighlightStageConfig::setSelectionName(const QString& name) {
    {
        auto lock = lockValues();
        _selectionName = name.toStdString();
    }
    Q_EMIT dirty();
}

void HighlightStageSetup::run(const RenderContextPointer& renderContext) {
    auto scene = renderContext->_scene;
    if (!scene) {
        return;
    }
    if (!scene->getStage(HighlightStage::getName())) {
        scene->resetStage(HighlightStage::getName(), std::make_shared<HighlightStage>());
    }
    if (!_styles.empty()) {
        Transaction transaction;
        for (const auto& entry : _styles) {
            transaction.resetSelectionHighlight(entry.first, entry.second);
        }
        scene->enqueueTransaction(std::move(transaction));
        _styles.clear();
    }
}

} // namespace render
