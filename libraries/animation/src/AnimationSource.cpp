// Where clips get their animations: the animation cache plugs in here. Without one, every
// requested animation stays unloaded.

#include "AnimationSource.h"

#include <QtCore/QMutex>

namespace {
QMutex& sourceMutex() {
    static QMutex mutex;
    return mutex;
}
std::shared_ptr<AnimationSource>& installedSource() {
    static std::shared_ptr<AnimationSource> source;
    return source;
}
} // namespace

void AnimationSource::set(std::shared_ptr<AnimationSource> source) {
    QMutexLocker locker(&sourceMutex());
    installedSource() = std::move(source);
}

std::shared_ptr<AnimationSource> AnimationSource::get() {
    QMutexLocker locker(&sourceMutex());
    return installedSource();
}

AnimationPointer AnimationSource::request(const QUrl& url) {
    auto source = get();
    return source ? source->getAnimation(url) : nullptr;
}
