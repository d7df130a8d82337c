#pragma once

// The process-wide cache of sounds by URL, and its view for scripts ("SoundCache").

#include <DependencyManager.h>
#include <ResourceCache.h>
#include <ScriptableResourceCache.h>

#include "Sound.h"

class SoundCache : public ResourceCache, public Dependency {
    Q_OBJECT
public:
    static constexpr qint64 UNUSED_SOUNDS_MAX_SIZE = 50 * 1024 * 1024;
    // Sounds wait behind models and textures.
    static constexpr float LOAD_PRIORITY = -7.0f;

    explicit SoundCache(QObject* parent = nullptr);

    Q_INVOKABLE SharedSoundPointer getSound(const QUrl& url);

protected:
    QSharedPointer<Resource> createResource(const QUrl& url) override;
    QSharedPointer<Resource> createResourceCopy(const QSharedPointer<Resource>& resource) override;
};

class SoundCacheScriptingInterface : public ScriptableResourceCache, public Dependency {
    Q_OBJECT
public:
    // Over the registered SoundCache.
    SoundCacheScriptingInterface();

    Q_INVOKABLE SharedSoundPointer getSound(const QUrl& url);
};
