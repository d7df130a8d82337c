#pragma once

// The "Scene" global: two process-wide switches that hide every avatar or every entity.

#include <atomic>

#include <QtCore/QObject>

#include <DependencyManager.h>

class SceneScriptingInterface : public QObject, public Dependency {
    Q_OBJECT
    Q_PROPERTY(bool shouldRenderAvatars READ shouldRenderAvatars WRITE setShouldRenderAvatars)
    Q_PROPERTY(bool shouldRenderEntities READ shouldRenderEntities WRITE setShouldRenderEntities)
public:
    bool shouldRenderAvatars() const { return _shouldRenderAvatars; }
    bool shouldRenderEntities() const { return _shouldRenderEntities; }
    // Any thread may switch; only a real change is announced.
    void setShouldRenderAvatars(bool shouldRenderAvatars);
    void setShouldRenderEntities(bool shouldRenderEntities);

Q_SIGNALS:
    void shouldRenderAvatarsChanged(bool shouldRenderAvatars);
    void shouldRenderEntitiesChanged(bool shouldRenderEntities);

private:
    std::atomic<bool> _shouldRenderAvatars{true};
    std::atomic<bool> _shouldRenderEntities{true};
};
