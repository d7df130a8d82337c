#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "AABox.h"
#include "GeometryUtil.h"

// The triangles of one mesh part with a lazily built tree of cells, each split in two along its longest
// side, for cheap precise picks. Not synchronised: the owner serialises access (a find may rebuild).
class TriangleSet {
public:
    class TriangleTreeCell {
    public:
        TriangleTreeCell(std::vector<Triangle>& allTriangles) : _allTriangles(allTriangles) {}
        TriangleTreeCell(std::vector<Triangle>& allTriangles, const AABox& bounds, int depth);

        void clear();
        void setBounds(const AABox& bounds) { _bounds = bounds; }
        void setDepth(int depth) { _depth = depth; }
        void insert(size_t triangleIndex);

        bool findRayIntersection(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& inverseDirection,
                                 float& distance, BoxFace& face, Triangle& triangle, bool precision,
                                 bool allowBackface);
        bool findParabolaIntersection(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                      float& parabolicDistance, BoxFace& face, Triangle& triangle, bool precision,
                                      bool allowBackface);

        const AABox& getBounds() const { return _bounds; }
        int getDepth() const { return _depth; }
        int getPopulation() const { return _population; }
        const std::vector<size_t>& getTriangleIndices() const { return _triangleIndices; }
        const std::shared_ptr<TriangleTreeCell>& getChild(int index) const { return _children[index]; }

    private:
        void computeChildBoxes(AABox boxes[2]) const;
        // One search for rays and parabolas; Path supplies the triangle and box tests.
        template <typename Path>
        bool findIntersection(const Path& path, float& distance, BoxFace& face, Triangle& triangle, bool precision,
                              bool allowBackface);

        std::vector<Triangle>& _allTriangles;
        std::shared_ptr<TriangleTreeCell> _children[2];
        int _depth{0};
        int _population{0};
        AABox _bounds;
        std::vector<size_t> _triangleIndices;
    };

    static constexpr int MAX_DEPTH = 12;

    TriangleSet() : _triangleTree(_triangles) {}
    // Copies take the triangles and rebuild their own tree on the next find.
    TriangleSet(const TriangleSet& other);
    TriangleSet& operator=(const TriangleSet& other);

    void reserve(size_t size) { _triangles.reserve(size); }
    void insert(const Triangle& triangle);
    void clear();
    void balanceTree();

    // Precise mode tests triangles; coarse mode answers from cell boxes alone, starting from the distance
    // passed in. Out parameters change only on a hit.
    bool findRayIntersection(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& inverseDirection,
                             float& distance, BoxFace& face, Triangle& triangle, bool precision = true,
                             bool allowBackface = false);
    bool findParabolaIntersection(const glm::vec3& origin, const glm::vec3& velocity, const glm::vec3& acceleration,
                                  float& parabolicDistance, BoxFace& face, Triangle& triangle, bool precision = true,
                                  bool allowBackface = false);

    bool isBalanced() const { return _isBalanced; }
    size_t size() const { return _triangles.size(); }
    const std::vector<Triangle>& getTriangles() const { return _triangles; }
    const AABox& getBounds() const { return _bounds; }
    const TriangleTreeCell& getTree() const { return _triangleTree; }

private:
    bool _isBalanced{false};
    std::vector<Triangle> _triangles;
    TriangleTreeCell _triangleTree;
    AABox _bounds;
};
