#pragma once

// The head of an avatar: where it looks, its face values and blendshape coefficients, and the
// procedural face animations the record's flags carry.

#include <array>
#include <cstdint>

#include <glm/vec3.hpp>

#include <QtCore/QVector>

class AvatarData;

class HeadData {
public:
    // Procedural face movements, indexing both flag sets.
    enum ProceduralFaceMovement {
        AudioEnabledFaceMovement = 0,
        ProceduralBlinkFaceMovement = 1,
        ProceduralEyeFaceMovement = 2,
        ProceduralSaccade = 3,
        ProceduralFaceMovementCount = 4,
    };
    static constexpr int BLENDSHAPE_COUNT = 62;

    explicit HeadData(AvatarData* owner);

    AvatarData* owner() const { return _owner; }

    const glm::vec3& getLookAtPosition() const { return _lookAtPosition; }
    void setLookAtPosition(const glm::vec3& position);
    uint64_t getLookAtPositionChangedTime() const { return _lookAtPositionChangedTime; }

    const QVector<float>& getBlendshapeCoefficients() const { return _blendshapeCoefficients; }
    QVector<float>& blendshapeCoefficients() { return _blendshapeCoefficients; }
    void clearBlendshapeCoefficients();

    bool getHasScriptedBlendshapes() const { return _hasScriptedBlendshapes; }
    void setHasScriptedBlendshapes(bool value) { _hasScriptedBlendshapes = value; }
    bool getHasInputDrivenBlendshapes() const { return _hasInputDrivenBlendshapes; }
    void setHasInputDrivenBlendshapes(bool value) { _hasInputDrivenBlendshapes = value; }

    bool getProceduralAnimationFlag(ProceduralFaceMovement type) const { return _proceduralAnimation[type]; }
    void setProceduralAnimationFlag(ProceduralFaceMovement type, bool value) { _proceduralAnimation[type] = value; }
    bool getSuppressProceduralAnimationFlag(ProceduralFaceMovement type) const {
        return _suppressProceduralAnimation[type];
    }
    void setSuppressProceduralAnimationFlag(ProceduralFaceMovement type, bool value) {
        _suppressProceduralAnimation[type] = value;
    }
    bool isProceduralAnimationActive(ProceduralFaceMovement type) const {
        return _proceduralAnimation[type] && !_suppressProceduralAnimation[type];
    }

    // Face values in the order the record carries them.
    float leftBlink{0.0f};
    float rightBlink{0.0f};
    float smoothedLoudness{0.0f};
    float browLift{0.0f};

private:
    AvatarData* _owner;
    glm::vec3 _lookAtPosition{0.0f};
    uint64_t _lookAtPositionChangedTime{0};
    QVector<float> _blendshapeCoefficients;
    bool _hasScriptedBlendshapes{false};
    bool _hasInputDrivenBlendshapes{false};
    std::array<bool, ProceduralFaceMovementCount> _proceduralAnimation{{true, true, true, true}};
    std::array<bool, ProceduralFaceMovementCount> _suppressProceduralAnimation{{false, false, false, false}};
};
