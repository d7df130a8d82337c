#pragma once

// How an injector plays its samples: where, how loud, from where in the samples and in what layout.

#include <QtCore/QMetaType>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

struct AudioInjectorOptions {
    glm::vec3 position{0.0f};
    bool hasPosition{true};
    float volume{1.0f};
    bool loop{false};
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
    bool stereo{false};
    bool ambisonic{false};
    bool ignorePenumbra{false};
    bool localOnly{false};
    float secondOffset{0.0f};
    float pitch{1.0f};
};

Q_DECLARE_METATYPE(AudioInjectorOptions)
