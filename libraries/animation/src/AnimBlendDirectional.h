#pragma once

// Nine children on a three-by-three grid of directions; a 2D alpha picks the quarter it lies in
// and blends that quarter's four corner children with bilinear weights.

#include "AnimNode.h"

class AnimBlendDirectional : public AnimNode {
public:
    AnimBlendDirectional(const QString& id, const glm::vec3& alpha, const QString& centerId, const QString& upId,
                         const QString& downId, const QString& leftId, const QString& rightId, const QString& upLeftId,
                         const QString& upRightId, const QString& downLeftId, const QString& downRightId);

    const AnimPoseVec& evaluate(const AnimVariantMap& animVars, const AnimContext& context, float dt,
                                AnimVariantMap& triggersOut) override;

    void setAlphaVar(const QString& alphaVar) { _alphaVar = alphaVar; }
    const glm::vec3& getAlpha() const { return _alpha; }
    // Fills the grid from the children's ids; false at the first place without a child.
    bool lookupChildIds();
    int getChildIndex(int row, int column) const { return _childIndices[row][column]; }

protected:
    const AnimPoseVec& getPosesInternal() const override { return _poses; }

private:
    AnimPoseVec _poses;
    glm::vec3 _alpha;
    QString _ids[3][3];
    QString _alphaVar;
    int _childIndices[3][3];
};
