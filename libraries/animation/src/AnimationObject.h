#pragma once

// The script face of animations and their frames: prototypes that answer for whatever animation
// or frame value a script calls them on, and the conversion of frame lists to and from script
// arrays. Each script engine needs both set-ups; the script manager runs them for every new one.

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <glm/gtc/quaternion.hpp>

#include "Animation.h"
#include "ZBM.h"

class ScriptEngine;

class AnimationObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList jointNames READ getJointNames)
    Q_PROPERTY(QVector<ZBMAnimationFrame> frames READ getFrames)

public:
    // Empty while the animation loads, and for a this that holds no animation.
    Q_INVOKABLE QStringList getJointNames() const;
    Q_INVOKABLE QVector<ZBMAnimationFrame> getFrames() const;
};

class AnimationFrameObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVector<glm::quat> rotations READ getRotations)

public:
    // Empty for a this that is not a frame.
    Q_INVOKABLE QVector<glm::quat> getRotations() const;
};

// Registers "QVector<ZBMAnimationFrame>" with the engine as a script array of frames.
void registerAnimationFrameListType(ScriptEngine* engine);
// Makes the two prototypes, owned by the engine, the default prototypes of frames and animations.
void registerAnimationPrototypes(ScriptEngine* engine);
