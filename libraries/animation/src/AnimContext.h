#pragma once

// What one evaluation of a graph carries down the tree: debug-draw flags, the rig's matrices,
// the evaluation count, and the blend weights and state texts the nodes record for display.

#include <map>
#include <utility>

#include <QtCore/QString>

#include <glm/mat4x4.hpp>

#include "AnimNodeType.h"

class AnimContext {
public:
    using DebugAlphaMap = std::map<QString, std::pair<AnimNodeType, float>>;
    using DebugStateMachineMap = std::map<QString, QString>;

    AnimContext() = default;
    AnimContext(bool enableDebugDrawIKTargets, bool enableDebugDrawIKConstraints, bool enableDebugDrawIKChains,
                const glm::mat4& geometryToRigMatrix, const glm::mat4& rigToWorldMatrix, int evaluationCount)
        : _enableDebugDrawIKTargets(enableDebugDrawIKTargets),
          _enableDebugDrawIKConstraints(enableDebugDrawIKConstraints),
          _enableDebugDrawIKChains(enableDebugDrawIKChains), _geometryToRigMatrix(geometryToRigMatrix),
          _rigToWorldMatrix(rigToWorldMatrix), _evaluationCount(evaluationCount) {}

    bool getEnableDebugDrawIKTargets() const { return _enableDebugDrawIKTargets; }
    bool getEnableDebugDrawIKConstraints() const { return _enableDebugDrawIKConstraints; }
    bool getEnableDebugDrawIKChains() const { return _enableDebugDrawIKChains; }
    const glm::mat4& getGeometryToRigMatrix() const { return _geometryToRigMatrix; }
    const glm::mat4& getRigToWorldMatrix() const { return _rigToWorldMatrix; }
    int getEvaluationCount() const { return _evaluationCount; }

    // Written during evaluation although nodes see the context as read-only.
    float getDebugAlpha(const QString& key) const {
        auto found = _debugAlphaMap.find(key);
        return found != _debugAlphaMap.end() ? found->second.second : 1.0f;
    }
    void setDebugAlpha(const QString& key, float alpha, AnimNodeType type) const {
        _debugAlphaMap[key] = std::make_pair(type, alpha);
    }
    const DebugAlphaMap& getDebugAlphaMap() const { return _debugAlphaMap; }

    void addStateMachineInfo(const QString& stateMachineName, const QString& info) const {
        _stateMachineInfoMap[stateMachineName] = info;
    }
    const DebugStateMachineMap& getStateMachineInfoMap() const { return _stateMachineInfoMap; }

private:
    bool _enableDebugDrawIKTargets{false};
    bool _enableDebugDrawIKConstraints{false};
    bool _enableDebugDrawIKChains{false};
    glm::mat4 _geometryToRigMatrix{1.0f};
    glm::mat4 _rigToWorldMatrix{1.0f};
    int _evaluationCount{0};
    mutable DebugAlphaMap _debugAlphaMap;
    mutable DebugStateMachineMap _stateMachineInfoMap;
};
