#pragma once

// What the output path needs of a sound played locally: its mix options, its local samples and its
// renderers. Injectors implement it and hand themselves to the audio client.

#include <QtCore/QtGlobal>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

class AmbisonicRenderer;
class HrtfRenderer;

struct LocalInjectorMixOptions {
    glm::vec3 position{0.0f};
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
    float volume{1.0f};
    bool stereo{false};
    bool ambisonic{false};
    bool hasPosition{false};
};

class AudioLocalInjector {
public:
    virtual ~AudioLocalInjector() = default;
    virtual bool hasLocalBuffer() const = 0;
    // A copy taken under the injector's own lock.
    virtual LocalInjectorMixOptions localMixOptions() const = 0;
    // Up to `maxBytes` of 16-bit samples at 24000 Hz; 0 or less when it has nothing more.
    virtual qint64 readLocalSamples(char* data, qint64 maxBytes) = 0;
    virtual void finishLocalInjection() = 0;
    virtual HrtfRenderer& pointRenderer() = 0;
    virtual AmbisonicRenderer& ambisonicRenderer() = 0;
};
