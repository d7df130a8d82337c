#pragma once

// The secondary camera's first job: render arguments of its own for a second view, filled each run
// from the configured placement, lens and texture size and handed on to the jobs that draw it.

#include <memory>

#include <QtCore/QUuid>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "Engine.h"

class SecondaryCameraJobConfig : public task::JobConfig {
    Q_OBJECT
    Q_PROPERTY(QUuid attachedEntityId MEMBER attachedEntityId NOTIFY dirty)
    Q_PROPERTY(QUuid portalEntranceEntityId MEMBER portalEntranceEntityId NOTIFY dirty)
    Q_PROPERTY(glm::vec3 position MEMBER position NOTIFY dirty)
    Q_PROPERTY(glm::quat orientation MEMBER orientation NOTIFY dirty)
    Q_PROPERTY(float vFoV READ getVFoV WRITE setVFoV NOTIFY dirty)
    Q_PROPERTY(float nearClipPlaneDistance READ getNearClipPlaneDistance WRITE setNearClipPlaneDistance NOTIFY dirty)
    Q_PROPERTY(float farClipPlaneDistance READ getFarClipPlaneDistance WRITE setFarClipPlaneDistance NOTIFY dirty)
    Q_PROPERTY(int textureWidth READ getTextureWidth)
    Q_PROPERTY(int textureHeight READ getTextureHeight)
    Q_PROPERTY(bool mirrorProjection MEMBER mirrorProjection NOTIFY dirty)
    Q_PROPERTY(bool portalProjection MEMBER portalProjection NOTIFY dirty)

public:
    static constexpr int MAX_TEXTURE_SIZE = 16384;

    QUuid attachedEntityId;
    QUuid portalEntranceEntityId;
    glm::vec3 position{0.0f};
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
    float vFoV{45.0f};
    float nearClipPlaneDistance{0.1f};
    float farClipPlaneDistance{100.0f};
    int textureWidth{1024};
    int textureHeight{1024};
    // Kept for the entity-driven projections, which need the entity tree and are not applied here.
    bool mirrorProjection{false};
    bool portalProjection{false};

    float getVFoV() const { return vFoV; }
    float getNearClipPlaneDistance() const { return nearClipPlaneDistance; }
    float getFarClipPlaneDistance() const { return farClipPlaneDistance; }
    int getTextureWidth() const { return textureWidth; }
    int getTextureHeight() const { return textureHeight; }

    // Values that would make the lens degenerate are refused with a warning: the field of view
    // stays inside (0, 180) degrees, both plane distances positive and finite.
    void setVFoV(float degrees);
    void setNearClipPlaneDistance(float distance);
    void setFarClipPlaneDistance(float distance);

public Q_SLOTS:
    // The size of the texture the view is drawn into; 1 to MAX_TEXTURE_SIZE pixels a side.
    void resetSizeSpectatorCamera(int width, int height);

Q_SIGNALS:
    void dirty();
};

class SecondaryCameraJob {
public:
    using Config = SecondaryCameraJobConfig;
    using Output = std::shared_ptr<render::Args>;
    using JobModel = render::Job::Model<SecondaryCameraJob, Config, task::JobNoIO, Output>;

    SecondaryCameraJob();
    ~SecondaryCameraJob();

    void configure(const Config& config);
    void run(const render::RenderContextPointer& renderContext, Output& output);

    const std::shared_ptr<render::Args>& getArgs() const { return _cachedArgsPointer; }
    const QUuid& getAttachedEntityId() const { return _attachedEntityId; }
    const QUuid& getPortalEntranceEntityId() const { return _portalEntranceEntityId; }
    const glm::vec3& getPosition() const { return _position; }
    const glm::quat& getOrientation() const { return _orientation; }

private:
    std::shared_ptr<render::Args> _cachedArgsPointer;
    QUuid _attachedEntityId;
    QUuid _portalEntranceEntityId;
    glm::vec3 _position;
    glm::quat _orientation;
    // Set by the first configure, which the job model makes right after construction.
    float _vFoV{0.0f};
    float _nearClipPlaneDistance{0.0f};
    float _farClipPlaneDistance{0.0f};
    int _textureWidth{0};
    int _textureHeight{0};
    bool _mirrorProjection{false};
    bool _portalProjection{false};
};
