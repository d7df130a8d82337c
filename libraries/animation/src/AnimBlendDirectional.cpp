// Nine children on a three-by-three grid of directions; a 2D alpha picks the quarter it lies in
// and blends that quarter's four corner children with bilinear weights.

#include "AnimBlendDirectional.h"

#include <QtCore/QDebug>

#include "AnimUtil.h"
#include "AnimationLogging.h"

AnimBlendDirectional::AnimBlendDirectional(const QString& id, const glm::vec3& alpha, const QString& centerId,
                                           const QString& upId, const QString& downId, const QString& leftId,
                                           const QString& rightId, const QString& upLeftId, const QString& upRightId,
                                           const QString& downLeftId, const QString& downRightId)
    : AnimNode(AnimNode::Type::BlendDirectional, id), _alpha(alpha) {
    _ids[0][0] = upLeftId;
    _ids[0][1] = upId;
    _ids[0][2] = upRightId;
    _ids[1][0] = leftId;
    _ids[1][1] = centerId;
    _ids[1][2] = rightId;
    _ids[2][0] = downLeftId;
    _ids[2][1] = downId;
    _ids[2][2] = downRightId;
    for (auto& row : _childIndices) {
        for (int& index : row) {
            index = -1;
        }
    }
}

bool AnimBlendDirectional::lookupChildIds() {
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            _childIndices[row][column] = -1;
            for (int i = 0; i < (int)_children.size(); ++i) {
                if (_children[i]->getID() == _ids[row][column]) {
                    _childIndices[row][column] = i;
                    break;
                }
            }
        }
    }
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (_childIndices[row][column] == -1) {
                qCDebug(animation).nospace() << "Error in AnimBlendDirectional::lookupChildIds() could not find child["
                                             << row << "," << column << "]";
                return false;
            }
        }
    }
    return true;
}

const AnimPoseVec& AnimBlendDirectional::evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                                  AnimVariantMap& triggersOut) {
    if (!_alphaVar.isEmpty() && animVars.hasKey(_alphaVar)) {
        _alpha = animVars.lookup(_alphaVar, _alpha);
    }
    const float parentAlpha = context.getDebugAlpha(_id);

    // The grid is only known to hold valid indices when it was filled from exactly nine children.
    bool gridValid = _children.size() == 9;
    for (int row = 0; row < 3 && gridValid; ++row) {
        for (int column = 0; column < 3 && gridValid; ++column) {
            gridValid = _childIndices[row][column] >= 0 && _childIndices[row][column] < 9;
        }
    }
    if (!gridValid) {
        std::fill(_poses.begin(), _poses.end(), AnimPose::identity);
        return _poses;
    }

    const float x = _alpha.x;
    const float y = _alpha.y;
    int corners[4];
    float u, v;
    const auto& g = _childIndices;
    if (x > 0.0f && y > 0.0f) {
        corners[0] = g[0][2], corners[1] = g[0][1], corners[2] = g[1][1], corners[3] = g[1][2];
        u = x, v = y;
    } else if (x > 0.0f) {
        corners[0] = g[1][2], corners[1] = g[1][1], corners[2] = g[2][1], corners[3] = g[2][2];
        u = x, v = y + 1.0f;
    } else if (y > 0.0f) {
        corners[0] = g[0][1], corners[1] = g[0][0], corners[2] = g[1][0], corners[3] = g[1][1];
        u = x + 1.0f, v = y;
    } else {
        corners[0] = g[1][1], corners[1] = g[1][0], corners[2] = g[2][0], corners[3] = g[2][1];
        u = x + 1.0f, v = y + 1.0f;
    }
    const float weights[4] = {u * v, (1.0f - u) * v, (1.0f - u) * (1.0f - v), u * (1.0f - v)};

    const AnimPoseVec* inputs[4];
    size_t count = SIZE_MAX;
    for (int i = 0; i < 4; ++i) {
        inputs[i] = &_children[corners[i]]->evaluate(animVars, context, dt, triggersOut);
        count = std::min(count, inputs[i]->size());
    }
    _poses.resize(count);
    blend4(count, inputs[0]->data(), inputs[1]->data(), inputs[2]->data(), inputs[3]->data(), weights[0], weights[1],
           weights[2], weights[3], _poses.data());

    for (const Pointer& child : _children) {
        context.setDebugAlpha(child->getID(), 0.0f, child->getType());
    }
    for (int i = 0; i < 4; ++i) {
        const Pointer& child = _children[corners[i]];
        context.setDebugAlpha(child->getID(), parentAlpha * weights[i], child->getType());
    }
    return _poses;
}
