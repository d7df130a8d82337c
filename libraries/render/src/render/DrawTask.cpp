// Drawing items by themselves, one by one with their pipelines, or grouped by pipeline.

#include "DrawTask.h"

#include <unordered_map>
#include <vector>

#include <QtCore/QDebug>

#include "LogHandler.h"
#include "Logging.h"
#include "Scene.h"

namespace render {

namespace {

size_t drawCount(const ItemBounds& items, int maxDrawnItems) {
    return (maxDrawnItems < 0 || size_t(maxDrawnItems) >= items.size()) ? items.size() : size_t(maxDrawnItems);
}

void reportInvalidKey(const char* function, int& messageId, const ShapeKey& key) {
    if (!renderlogging().isDebugEnabled()) {
        return;
    }
    if (messageId < 0) {
        messageId = LogHandler::instance().newRepeatedMessageId();
    }
    QString text;
    QDebug(&text) << "Item could not be rendered with invalid key" << key;
    QMessageLogContext context(__FILE__, __LINE__, function, renderlogging().categoryName());
    LogHandler::instance().printRepeatedMessage(messageId, QtDebugMsg, context, text);
}

} // namespace

void renderItems(const RenderContextPointer& renderContext, const ItemBounds& inItems, int maxDrawnItems) {
    const auto& scene = *renderContext->_scene;
    auto* args = renderContext->args;
    const size_t count = drawCount(inItems, maxDrawnItems);
    for (size_t i = 0; i < count; ++i) {
        scene.getItem(inItems[i].id).render(args);
    }
}

void renderShapes(const RenderContextPointer& renderContext, const ShapePlumberPointer& shapeContext,
                  const ItemBounds& inItems, int maxDrawnItems, const ShapeKey& globalKey) {
    static int invalidKeyMessage = -1;
    const auto& scene = *renderContext->_scene;
    auto* args = renderContext->args;
    const size_t count = drawCount(inItems, maxDrawnItems);
    for (size_t i = 0; i < count; ++i) {
        const auto& item = scene.getItem(inItems[i].id);
        const ShapeKey key = item.getShapeKey() | globalKey;
        args->_itemShapeKey = key.getFlags();
        if (key.hasOwnPipeline()) {
            item.render(args);
        } else if (key.isValid()) {
            args->_shapePipeline = shapeContext->pickPipeline(args, key);
            if (args->_shapePipeline) {
                args->_shapePipeline->prepareShapeItem(args, key, item);
                item.render(args);
            }
            args->_shapePipeline.reset();
        } else {
            reportInvalidKey("renderShape", invalidKeyMessage, key);
        }
    }
    args->_itemShapeKey = 0;
}

void renderStateSortShapes(const RenderContextPointer& renderContext, const ShapePlumberPointer& shapeContext,
                           const ItemBounds& inItems, int maxDrawnItems, const ShapeKey& globalKey) {
    static int invalidKeyMessage = -1;
    const auto& scene = *renderContext->_scene;
    auto* args = renderContext->args;
    const size_t count = drawCount(inItems, maxDrawnItems);

    std::unordered_map<ShapeKey, std::vector<const Item*>, ShapeKey::Hash, ShapeKey::KeyEqual> sortedShapes;
    std::vector<ShapeKey> sortedPipelines;
    std::vector<std::pair<ShapeKey, const Item*>> ownPipelineBucket;
    for (size_t i = 0; i < count; ++i) {
        const auto& item = scene.getItem(inItems[i].id);
        const ShapeKey key = item.getShapeKey() | globalKey;
        if (key.hasOwnPipeline()) {
            ownPipelineBucket.emplace_back(key, &item);
        } else if (key.isValid()) {
            auto& bucket = sortedShapes[key];
            if (bucket.empty()) {
                sortedPipelines.push_back(key);
            }
            bucket.push_back(&item);
        } else {
            reportInvalidKey("renderStateSortShapes", invalidKeyMessage, key);
        }
    }

    for (const auto& key : sortedPipelines) {
        args->_shapePipeline = shapeContext->pickPipeline(args, key);
        if (!args->_shapePipeline) {
            continue;
        }
        args->_itemShapeKey = key.getFlags();
        for (const auto* item : sortedShapes[key]) {
            args->_shapePipeline->prepareShapeItem(args, key, *item);
            item->render(args);
        }
    }
    args->_shapePipeline.reset();

    for (const auto& entry : ownPipelineBucket) {
        args->_itemShapeKey = entry.first.getFlags();
        entry.second->render(args);
    }
    args->_itemShapeKey = 0;
}

} // namespace render
