#pragma once

// Builds Bullet collision shapes from shape descriptions and destroys them again. Stateless, so
// it runs on the main thread and on pool threads alike.

#include <QtCore/QObject>
#include <QtCore/QRunnable>
#include <QtCore/QVector>

#include <glm/vec3.hpp>

#include "ShapeInfo.h"

class btCollisionShape;
class btConvexHullShape;
class btTriangleIndexVertexArray;

namespace ShapeFactory {

// Most points a hull keeps after thinning.
constexpr int MAX_HULL_POINTS = 42;
// Largest description a synchronous caller on the main thread may ask for (contact tests of
// script-given shapes), in points over all lists.
constexpr int MAX_SYNCHRONOUS_HULL_POINTS = 10000;
// Largest triangle mesh built at all.
constexpr int MAX_MESH_TRIANGLES = 1000000;

// A new shape owned by the caller, or null. Non-finite numbers in the description give null.
btCollisionShape* buildShape(const ShapeInfo& info);
// Frees a shape of buildShape, the children of compounds included.
void destroyShape(const btCollisionShape* shape);
btConvexHullShape* buildHull(const ShapeInfo::PointList& points);
// The first point list and the triangles whose indices all lie within it; null when no whole
// triangle is left or the index count is not a multiple of 3.
btTriangleIndexVertexArray* buildTriangleMesh(const ShapeInfo& info);
// The 42 unit directions that sample spheroids and thin out hulls.
const QVector<glm::vec3>& unitSphereDirections();
// Whether every number of the description is finite.
bool isFinite(const ShapeInfo& info);
int countPoints(const ShapeInfo& info);

// Builds one shape on a pool thread and hands itself back through submitWork.
class Worker : public QObject, public QRunnable {
    Q_OBJECT
public:
    explicit Worker(const ShapeInfo& info);
    void run() override;

    ShapeInfo shapeInfo;
    btCollisionShape* shape{nullptr};

Q_SIGNALS:
    void submitWork(ShapeFactory::Worker* worker);
};

} // namespace ShapeFactory
