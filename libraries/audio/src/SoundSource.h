#pragma once

// What sound decoding needs of a sound resource: a resource with a URL. `Sound` derives from it;
// decoding tests use it bare.

#include <Resource.h>
#include <ResourceCache.h>

class SoundSource : public Resource {
    Q_OBJECT
public:
    explicit SoundSource(const QUrl& url) : Resource(url) {}
    SoundSource(const SoundSource& other) : Resource(other) {}
};
