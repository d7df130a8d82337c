#pragma once

// Leaf that plays a downloaded animation: retargets its frames once onto the bound skeleton,
// advances a frame counter by the time step and outputs the interpolated, optionally mirrored,
// pose of the current frame. Additive clips hold differences from one frame of a base animation.

#include "AnimBlendType.h"
#include "AnimNode.h"
#include "Animation.h"

class AnimClip : public AnimNode {
public:
    AnimClip(const QString& id, const QString& url, float startFrame, float endFrame, float timeScale, bool loopFlag,
             bool mirrorFlag, AnimBlendType blendType = AnimBlendType::Normal, const QString& baseURL = QString(),
             float baseFrame = 0.0f);

    const AnimPoseVec& evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                AnimVariantMap& triggersOut) override;

    void setStartFrameVar(const QString& name) { _startFrameVar = name; }
    void setEndFrameVar(const QString& name) { _endFrameVar = name; }
    void setTimeScaleVar(const QString& name) { _timeScaleVar = name; }
    void setLoopFlagVar(const QString& name) { _loopFlagVar = name; }
    void setMirrorFlagVar(const QString& name) { _mirrorFlagVar = name; }

    void loadURL(const QString& url);
    const QString& getURL() const { return _url; }
    const QString& getBaseURL() const { return _baseURL; }
    float getStartFrame() const { return _startFrame; }
    void setStartFrame(float frame) { _startFrame = frame; }
    float getEndFrame() const { return _endFrame; }
    void setEndFrame(float frame) { _endFrame = frame; }
    float getTimeScale() const { return _timeScale; }
    void setTimeScale(float timeScale) { _timeScale = timeScale; }
    bool getLoopFlag() const { return _loopFlag; }
    void setLoopFlag(bool loopFlag) { _loopFlag = loopFlag; }
    bool getMirrorFlag() const { return _mirrorFlag; }
    void setMirrorFlag(bool mirrorFlag) { _mirrorFlag = mirrorFlag; }
    float getFrame() const { return _frame; }
    AnimBlendType getBlendType() const { return _blendType; }
    float getBaseFrame() const { return _baseFrame; }
    int getFrameCount() const { return (int)_anim.size(); }

protected:
    void setCurrentFrameInternal(float frame) override;
    const AnimPoseVec& getPosesInternal() const override { return _poses; }

private:
    std::vector<AnimPoseVec> retarget(const zbm::Model& model) const;
    void buildFrames();
    void buildMirrorFrames();

    AnimationPointer _networkAnim;
    AnimationPointer _baseNetworkAnim;
    AnimPoseVec _poses;
    std::vector<AnimPoseVec> _anim;
    std::vector<AnimPoseVec> _mirrorAnim;
    QString _url;
    float _startFrame;
    float _endFrame;
    float _timeScale;
    bool _loopFlag;
    bool _mirrorFlag;
    float _frame;
    AnimBlendType _blendType;
    QString _baseURL;
    float _baseFrame;
    QString _startFrameVar;
    QString _endFrameVar;
    QString _timeScaleVar;
    QString _loopFlagVar;
    QString _mirrorFlagVar;
};
