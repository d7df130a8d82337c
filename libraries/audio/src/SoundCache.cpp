#include "SoundCache.h"

#include <QtCore/QPointer>

SoundCache::SoundCache(QObject* parent) : ResourceCache(parent) {
    setUnusedResourceCacheSize(UNUSED_SOUNDS_MAX_SIZE);
    setObjectName("SoundCache");
}

SharedSoundPointer SoundCache::getSound(const QUrl& url) {
    return getResource(url).staticCast<Sound>();
}

QSharedPointer<Resource> SoundCache::createResource(const QUrl& url) {
    QSharedPointer<Resource> sound = wrap(new Sound(url));
    sound->setLoadPriorityOperator(QPointer<QObject>(this), [] { return LOAD_PRIORITY; });
    return sound;
}

QSharedPointer<Resource> SoundCache::createResourceCopy(const QSharedPointer<Resource>& resource) {
    return wrap(new Sound(*resource.staticCast<Sound>()));
}

SoundCacheScriptingInterface::SoundCacheScriptingInterface()
    : ScriptableResourceCache(DependencyManager::get<SoundCache>()) {}

SharedSoundPointer SoundCacheScriptingInterface::getSound(const QUrl& url) {
    const auto cache = DependencyManager::get<SoundCache>();
    return cache ? cache->getSound(url) : SharedSoundPointer();
}
