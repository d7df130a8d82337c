#include "DebugDraw.h"

#include "GlobalInstance.h"

DebugDraw& DebugDraw::instance() {
    static DebugDraw* const shared = globalInstance<DebugDraw>("com.corvalen.DebugDraw");
    return *shared;
}

void DebugDraw::drawRay(const glm::vec3& start, const glm::vec3& end, const glm::vec4& color) {
    QMutexLocker lock(&_mutex);
    _rays.push_back({start, end, color});
}

void DebugDraw::drawRays(const Lines& lines, const glm::vec4& color, const glm::vec3& translation,
                         const glm::quat& rotation) {
    QMutexLocker lock(&_mutex);
    for (const auto& line : lines) {
        _rays.push_back({translation + rotation * line.first, translation + rotation * line.second, color});
    }
}

void DebugDraw::addMarker(const QString& key, const glm::quat& rotation, const glm::vec3& position,
                          const glm::vec4& color, float size) {
    QMutexLocker lock(&_mutex);
    _markers[key] = {rotation, position, color, size};
}

void DebugDraw::removeMarker(const QString& key) {
    QMutexLocker lock(&_mutex);
    _markers.remove(key);
}

void DebugDraw::addMyAvatarMarker(const QString& key, const glm::quat& rotation, const glm::vec3& position,
                                  const glm::vec4& color, float size) {
    QMutexLocker lock(&_mutex);
    _myAvatarMarkers[key] = {rotation, position, color, size};
}

void DebugDraw::removeMyAvatarMarker(const QString& key) {
    QMutexLocker lock(&_mutex);
    _myAvatarMarkers.remove(key);
}

DebugDraw::MarkerMap DebugDraw::getMarkerMap() const {
    QMutexLocker lock(&_mutex);
    return _markers;
}

DebugDraw::MarkerMap DebugDraw::getMyAvatarMarkerMap() const {
    QMutexLocker lock(&_mutex);
    return _myAvatarMarkers;
}

DebugDraw::Rays DebugDraw::getRays() const {
    QMutexLocker lock(&_mutex);
    return _rays;
}

void DebugDraw::clearRays() {
    QMutexLocker lock(&_mutex);
    _rays.clear();
}

DebugDraw::Rays DebugDraw::takeRays() {
    Rays taken;
    QMutexLocker lock(&_mutex);
    taken.swap(_rays);
    return taken;
}

void DebugDraw::updateMyAvatarPos(const glm::vec3& position) {
    QMutexLocker lock(&_mutex);
    _myAvatarPos = position;
}

void DebugDraw::updateMyAvatarRot(const glm::quat& rotation) {
    QMutexLocker lock(&_mutex);
    _myAvatarRot = rotation;
}

glm::vec3 DebugDraw::getMyAvatarPos() const {
    QMutexLocker lock(&_mutex);
    return _myAvatarPos;
}

glm::quat DebugDraw::getMyAvatarRot() const {
    QMutexLocker lock(&_mutex);
    return _myAvatarRot;
}
