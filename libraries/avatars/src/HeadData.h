#pragma once

// The head of an avatar: where it looks, its face values and blendshape coefficients, and the
// procedural face animations the record's flags carry.

#include <array>
#include <cstdint>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <QtCore/QStringList>
#include <QtCore/QVector>

class AvatarData;
class QJsonObject;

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
    virtual ~HeadData() = default;

    AvatarData* owner() const { return _owner; }

    // Angles relative to the body, in degrees.
    virtual float getYaw() const { return _baseYaw; }
    virtual float getPitch() const { return _basePitch; }
    virtual float getRoll() const { return _baseRoll; }
    virtual glm::quat getRelativeOrientation() const;
    virtual void setRelativeOrientation(const glm::quat& orientation);
    virtual void setLookAtPosition(const glm::vec3& position);
    float getBaseYaw() const { return _baseYaw; }
    float getBasePitch() const { return _basePitch; }
    float getBaseRoll() const { return _baseRoll; }
    void setBaseYaw(float yaw) { _baseYaw = yaw; }
    void setBasePitch(float pitch) { _basePitch = pitch; }
    void setBaseRoll(float roll) { _baseRoll = roll; }

    // In the world: the owner's orientation times the relative one.
    glm::quat getOrientation() const;
    // Sets the angles that give this world orientation against the body as it is now.
    void setOrientation(const glm::quat& worldOrientation);
    // Turns the body to face where the head should, then sets the head against it.
    void setOrientationTurningBody(const glm::quat& worldOrientation);

    const glm::vec3& getLookAtPosition() const { return _lookAtPosition; }
    uint64_t getLookAtPositionChangedTime() const { return _lookAtPositionChangedTime; }

    const QVector<float>& getBlendshapeCoefficients() const { return _blendshapeCoefficients; }
    QVector<float>& blendshapeCoefficients() { return _blendshapeCoefficients; }
    void clearBlendshapeCoefficients();
    // Sets one coefficient by name (three legacy names set two); unknown names are ignored.
    void setBlendshape(const QString& name, float value);
    QVector<float>& transientBlendshapeCoefficients() { return _transientBlendshapeCoefficients; }
    // Coefficient plus transient value, as long as the longer of the two.
    const QVector<float>& getSummedBlendshapeCoefficients();
    // The 62 coefficient names in index order, and a name's index or -1.
    static const QStringList& blendshapeNames();
    static int blendshapeIndex(const QString& name);

    // The head's part of a recording frame.
    QJsonObject toJson() const;
    void fromJson(const QJsonObject& json);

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
    float _baseYaw{0.0f};
    float _basePitch{0.0f};
    float _baseRoll{0.0f};
    QVector<float> _transientBlendshapeCoefficients;
    QVector<float> _summedBlendshapeCoefficients;
    glm::vec3 _lookAtPosition{0.0f};
    uint64_t _lookAtPositionChangedTime{0};
    QVector<float> _blendshapeCoefficients;
    bool _hasScriptedBlendshapes{false};
    bool _hasInputDrivenBlendshapes{false};
    std::array<bool, ProceduralFaceMovementCount> _proceduralAnimation{{true, true, true, true}};
    std::array<bool, ProceduralFaceMovementCount> _suppressProceduralAnimation{{false, false, false, false}};
};
