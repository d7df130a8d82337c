// The "Scene" global: two process-wide switches that hide every avatar or every entity.

#include "SceneScriptingInterface.h"

void SceneScriptingInterface::setShouldRenderAvatars(bool shouldRenderAvatars) {
    if (_shouldRenderAvatars.exchange(shouldRenderAvatars) != shouldRenderAvatars) {
        Q_EMIT shouldRenderAvatarsChanged(shouldRenderAvatars);
    }
}

void SceneScriptingInterface::setShouldRenderEntities(bool shouldRenderEntities) {
    if (_shouldRenderEntities.exchange(shouldRenderEntities) != shouldRenderEntities) {
        Q_EMIT shouldRenderEntitiesChanged(shouldRenderEntities);
    }
}
