#pragma once

// Throw-away debug geometry from any thread of any module: rays for the next frame and named
// markers, in world space or in the own avatar's frame, until removed.

#include <QtCore/QMap>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QVector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

class DebugDraw : public QObject {
    Q_OBJECT

public:
    struct MarkerInfo {
        glm::quat rotation;
        glm::vec3 position;
        glm::vec4 color;
        float size;
    };
    struct Ray {
        glm::vec3 start;
        glm::vec3 end;
        glm::vec4 color;
    };
    using MarkerMap = QMap<QString, MarkerInfo>;
    using Rays = QVector<Ray>;
    using Lines = QVector<QPair<glm::vec3, glm::vec3>>;

    // Shared by every module of the process, plug-ins included.
    static DebugDraw& instance();

    Q_INVOKABLE void drawRay(const glm::vec3& start, const glm::vec3& end, const glm::vec4& color);
    Q_INVOKABLE void drawRays(const Lines& lines, const glm::vec4& color,
                              const glm::vec3& translation = glm::vec3(0.0f), const glm::quat& rotation = glm::quat());
    Q_INVOKABLE void addMarker(const QString& key, const glm::quat& rotation, const glm::vec3& position,
                               const glm::vec4& color, float size = 1.0f);
    Q_INVOKABLE void removeMarker(const QString& key);
    Q_INVOKABLE void addMyAvatarMarker(const QString& key, const glm::quat& rotation, const glm::vec3& position,
                                       const glm::vec4& color, float size = 1.0f);
    Q_INVOKABLE void removeMyAvatarMarker(const QString& key);

    MarkerMap getMarkerMap() const;
    MarkerMap getMyAvatarMarkerMap() const;
    Rays getRays() const;
    void clearRays();
    // What a frame's reader uses: the queued rays, emptied in the same locked step, so a ray added
    // meanwhile waits for the next frame instead of being lost.
    Rays takeRays();

    void updateMyAvatarPos(const glm::vec3& position);
    void updateMyAvatarRot(const glm::quat& rotation);
    glm::vec3 getMyAvatarPos() const;
    glm::quat getMyAvatarRot() const;

private:
    mutable QMutex _mutex;
    MarkerMap _markers;
    MarkerMap _myAvatarMarkers;
    glm::quat _myAvatarRot;
    glm::vec3 _myAvatarPos{0.0f};
    Rays _rays;
};
