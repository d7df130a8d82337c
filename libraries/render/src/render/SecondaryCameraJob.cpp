// The secondary camera's render arguments: made once with the job, filled every run.

#include "SecondaryCameraJob.h"

#include <cmath>

#include <glm/trigonometric.hpp>

#include "Logging.h"

namespace {

// Refuses, with a warning, a lens value that would make the view degenerate.
bool accepted(bool valid, const char* what, float value) {
    if (!valid) {
        qCWarning(renderlogging) << "Secondary camera:" << what << value << "refused";
    }
    return valid;
}

} // namespace

void SecondaryCameraJobConfig::setVFoV(float degrees) {
    if (accepted(degrees > 0.0f && degrees < 180.0f, "field of view", degrees)) {
        vFoV = degrees;
        Q_EMIT dirty();
    }
}

void SecondaryCameraJobConfig::setNearClipPlaneDistance(float distance) {
    if (accepted(distance > 0.0f && std::isfinite(distance), "near clip distance", distance)) {
        nearClipPlaneDistance = distance;
        Q_EMIT dirty();
    }
}

void SecondaryCameraJobConfig::setFarClipPlaneDistance(float distance) {
    if (accepted(distance > 0.0f && std::isfinite(distance), "far clip distance", distance)) {
        farClipPlaneDistance = distance;
        Q_EMIT dirty();
    }
}

void SecondaryCameraJobConfig::resetSizeSpectatorCamera(int width, int height) {
    if (width < 1 || height < 1 || width > MAX_TEXTURE_SIZE || height > MAX_TEXTURE_SIZE) {
        qCWarning(renderlogging) << "Secondary camera: texture size" << width << "x" << height << "refused";
        return;
    }
    {
        auto lock = lockValues();
        textureWidth = width;
        textureHeight = height;
    }
    Q_EMIT dirty();
}

SecondaryCameraJob::SecondaryCameraJob()
    : _cachedArgsPointer(std::make_shared<render::Args>()), _position(0.0f), _orientation(1.0f, 0.0f, 0.0f, 0.0f) {}

// Consumers of the output may keep the arguments alive after the job is gone.
SecondaryCameraJob::~SecondaryCameraJob() {
    _cachedArgsPointer.reset();
}

void SecondaryCameraJob::configure(const Config& config) {
    _attachedEntityId = config.attachedEntityId;
    _portalEntranceEntityId = config.portalEntranceEntityId;
    _position = config.position;
    _orientation = config.orientation;
    _vFoV = config.vFoV;
    // The two planes are set one at a time; a pair out of order keeps the lens drawn so far.
    if (config.nearClipPlaneDistance < config.farClipPlaneDistance) {
        _nearClipPlaneDistance = config.nearClipPlaneDistance;
        _farClipPlaneDistance = config.farClipPlaneDistance;
    } else {
        qCWarning(renderlogging) << "Secondary camera: near clip distance" << config.nearClipPlaneDistance
                                 << "is not before the far one" << config.farClipPlaneDistance;
    }
    _textureWidth = config.textureWidth;
    _textureHeight = config.textureHeight;
    _mirrorProjection = config.mirrorProjection;
    _portalProjection = config.portalProjection;
}

void SecondaryCameraJob::run(const render::RenderContextPointer& renderContext, Output& output) {
    auto& args = *_cachedArgsPointer;
    // The second view draws with the main view's GPU context and level-of-detail settings.
    if (const auto* mainArgs = renderContext ? renderContext->args : nullptr) {
        args._context = mainArgs->_context;
        args._sizeScale = mainArgs->_sizeScale;
        args._boundaryLevelAdjust = mainArgs->_boundaryLevelAdjust;
        args._lodAngle = mainArgs->_lodAngle;
    }
    args._renderMode = render::Args::SECONDARY_CAMERA_RENDER_MODE;
    args._displayMode = render::Args::MONO;
    args._viewport = glm::ivec4(0, 0, _textureWidth, _textureHeight);

    ViewFrustum frustum;
    frustum.setPosition(_position);
    frustum.setOrientation(_orientation);
    frustum.setProjection(_vFoV, float(_textureWidth) / float(_textureHeight), _nearClipPlaneDistance,
                          _farClipPlaneDistance);
    frustum.calculate();
    args.setViewFrustum(frustum);
    output = _cachedArgsPointer;
}
