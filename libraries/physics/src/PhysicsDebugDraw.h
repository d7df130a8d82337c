#pragma once

// Bullet's debug drawer: forwards lines to the process-wide debug drawing.

#include <LinearMath/btIDebugDraw.h>

class PhysicsDebugDraw : public btIDebugDraw {
public:
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& color) override;
    void drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB, btScalar distance, int lifeTime,
                          const btVector3& color) override;
    void reportErrorWarning(const char* warningString) override;
    void draw3dText(const btVector3& location, const char* textString) override;
    void setDebugMode(int mode) override { _debugDrawMode = mode; }
    int getDebugMode() const override { return _debugDrawMode; }

private:
    int _debugDrawMode{0};
};
