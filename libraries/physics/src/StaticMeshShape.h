#pragma once

// A triangle-mesh collision shape that owns its vertex and index arrays.

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>

class btTriangleIndexVertexArray;

class StaticMeshShape : public btBvhTriangleMeshShape {
public:
    explicit StaticMeshShape(btTriangleIndexVertexArray* mesh);
    ~StaticMeshShape() override;

    StaticMeshShape(const StaticMeshShape&) = delete;
    StaticMeshShape& operator=(const StaticMeshShape&) = delete;

private:
    btTriangleIndexVertexArray* _mesh;
};
