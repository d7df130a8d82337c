#pragma once

// Where clips get their animations: the animation cache plugs in here. Without one, every
// requested animation stays unloaded.

#include <memory>

#include "Animation.h"

class AnimationSource {
public:
    virtual ~AnimationSource() = default;
    virtual AnimationPointer getAnimation(const QUrl& url) = 0;

    static void set(std::shared_ptr<AnimationSource> source);
    static std::shared_ptr<AnimationSource> get();
    // The animation of the installed source, or null.
    static AnimationPointer request(const QUrl& url);
};
