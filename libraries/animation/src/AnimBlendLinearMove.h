#pragma once

// Blends clips of one gait at increasing speeds: the alpha follows the avatar's speed and every
// clip keeps one shared phase of its cycle, advanced in proportion to the desired speed.

#include "AnimNode.h"

class AnimBlendLinearMove : public AnimNode {
public:
    AnimBlendLinearMove(const QString& id, float alpha, float desiredSpeed,
                        const std::vector<float>& characteristicSpeeds);

    const AnimPoseVec& evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                AnimVariantMap& triggersOut) override;

    void setAlphaVar(const QString& alphaVar) { _alphaVar = alphaVar; }
    void setDesiredSpeedVar(const QString& desiredSpeedVar) { _desiredSpeedVar = desiredSpeedVar; }
    float getAlpha() const { return _alpha; }
    float getPhase() const { return _phase; }
    const std::vector<float>& getCharacteristicSpeeds() const { return _characteristicSpeeds; }
    // The speed variable the alpha variable's name selects.
    const QString& getSpeedVar() const;

protected:
    void setCurrentFrameInternal(float frame) override;
    const AnimPoseVec& getPosesInternal() const override { return _poses; }

private:
    void evaluateAndBlendChildren(const AnimVariantMap& animVars, const AnimContext& context,
                                  AnimVariantMap& triggersOut, float alpha, size_t prevIndex, size_t nextIndex,
                                  float prevDeltaTime, float nextDeltaTime);
    void setFrameAndPhase(float dt, float alpha, size_t prevIndex, size_t nextIndex, float& prevDeltaTime,
                          float& nextDeltaTime, AnimVariantMap& triggersOut);

    AnimPoseVec _poses;
    AnimPoseVec _prevPoses;
    AnimPoseVec _nextPoses;
    float _alpha;
    float _desiredSpeed;
    float _phase{0.0f};
    QString _alphaVar;
    QString _desiredSpeedVar;
    std::vector<float> _characteristicSpeeds;
};
