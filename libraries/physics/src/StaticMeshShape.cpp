// A triangle-mesh collision shape that owns its vertex and index arrays.
#include "StaticMeshShape.h"

#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

StaticMeshShape::StaticMeshShape(btTriangleIndexVertexArray* mesh)
    : btBvhTriangleMeshShape(mesh, true, true), _mesh(mesh) {}

StaticMeshShape::~StaticMeshShape() {
    IndexedMeshArray& meshes = _mesh->getIndexedMeshArray();
    for (int i = 0; i < meshes.size(); ++i) {
        delete[] meshes[i].m_triangleIndexBase;
        delete[] meshes[i].m_vertexBase;
    }
    meshes.clear();
    delete _mesh;
}
